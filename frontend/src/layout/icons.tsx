// Small shapes shared by the pages, drawn in the current text colour.
import type { SVGProps } from "react";

interface IconProps extends SVGProps<SVGSVGElement> {
  size?: number;
}

function Icon({ size = 24, children, ...rest }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="currentColor" fillRule="evenodd" aria-hidden="true" {...rest}>
      {children}
    </svg>
  );
}

// The outline shared by the two square icons.
const SQUARE_OUTLINE =
  "M2.5 1h11A1.5 1.5 0 0 1 15 2.5v11a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 1 13.5v-11A1.5 1.5 0 0 1 2.5 1zm0 1a.5.5 0 0 0-.5.5v11a.5.5 0 0 0 .5.5h11a.5.5 0 0 0 .5-.5v-11a.5.5 0 0 0-.5-.5z";

export function CrossIcon(props: IconProps) {
  return (
    <Icon {...props}>
      <path d="M3.6 2.6 8 7l4.4-4.4 1 1L9 8l4.4 4.4-1 1L8 9l-4.4 4.4-1-1L7 8 2.6 3.6z" />
    </Icon>
  );
}

export function FileIcon(props: IconProps) {
  return (
    <Icon {...props}>
      <path d="M4 1h5.4L13 4.6V14a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V2a1 1 0 0 1 1-1zm0 1v12h8V5H9V2z" />
    </Icon>
  );
}

export function InfoSquareIcon(props: IconProps) {
  return (
    <Icon {...props}>
      <path d={SQUARE_OUTLINE} />
      <path d="M7.2 6.5h1.6V12H7.2zM8 3.6a1 1 0 1 1 0 2 1 1 0 0 1 0-2z" />
    </Icon>
  );
}

export function CrossSquareIcon(props: IconProps) {
  return (
    <Icon {...props}>
      <path d={SQUARE_OUTLINE} />
      <path d="M5.2 4.5 8 7.3l2.8-2.8.7.7L8.7 8l2.8 2.8-.7.7L8 8.7l-2.8 2.8-.7-.7L7.3 8 4.5 5.2z" />
    </Icon>
  );
}

export function CheckCircleFillIcon(props: IconProps) {
  return (
    <Icon {...props}>
      <path d="M8 1a7 7 0 1 1 0 14A7 7 0 0 1 8 1zm3.3 4.2L7 9.5 4.9 7.4l-1 1L7 11.5l5.3-5.3z" />
    </Icon>
  );
}

export function SlashCircleIcon(props: IconProps) {
  return (
    <Icon {...props}>
      <path d="M8 1a7 7 0 1 1 0 14A7 7 0 0 1 8 1zm0 1a6 6 0 1 0 0 12A6 6 0 0 0 8 2zm3.5 3.2-6.3 6.3-.7-.7 6.3-6.3z" />
    </Icon>
  );
}
