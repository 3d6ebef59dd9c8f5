import { expect, it } from "vitest";
import { count_report, has_outputs } from "./count_report";

it("two counted paths give two path rows, none for the total, and types in key order", () => {
  const report = count_report(
    {
      "~/b": { dir_quantity: 1, file_quantity: 2, file_size_sum: 30 },
      "~/a": { dir_quantity: 0, file_quantity: 1, file_size_sum: 1536 },
      total: {
        dir_quantity: 1,
        file_quantity: 3,
        file_type_quantity: 2,
        file_size_sum: 1566,
        file_quantity_of_types: { txt: 2, png: 1 },
        file_size_of_types: { txt: 30, png: 1536 },
      },
    },
    (bytes) => `<${bytes}>`,
  );
  expect(report.paths.map((row) => row.path)).toEqual(["~/a", "~/b"]);
  expect(report.paths[0]).toEqual({ path: "~/a", dirs: 0, files: 1, size: "<1536>" });
  expect(report.types).toEqual([
    { ext: "png", files: 1, size: "<1536>" },
    { ext: "txt", files: 2, size: "<30>" },
  ]);
  expect(report.total[3]).toEqual(["app.morvs.file.count_files.total_size", "<1566> (1566 bytes)"]);
});

it.each([
  [null, false],
  [{}, false],
  ["text", false],
  [{ a: 1 }, true],
])("output %o has outputs: %s", (output, expected) => {
  expect(has_outputs(output)).toBe(expected);
});
