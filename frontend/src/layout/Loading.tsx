import { Spinner } from "../ui/Spinner";

/** The loading mark: a turning ring centred in a row. */
export function Loading() {
  return (
    <div className="flex w-full flex-row items-center justify-center py-8 text-primary">
      <Spinner />
    </div>
  );
}
