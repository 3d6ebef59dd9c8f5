// The two canvas backgrounds of the Creator page: a style-sheet background and a colour.

export interface CanvasBackground {
  value: string;
  color: string;
}

export const bgDotsBlack: CanvasBackground = {
  value:
    "fixed 0 0 /20px 20px radial-gradient(#ffffff3a 1px, transparent 0),fixed 10px 10px /20px 20px radial-gradient(#ffffff3a 1px, transparent 0)",
  color: "#000000",
};

export const bgDotsWhite: CanvasBackground = {
  value:
    "fixed 0 0 /20px 20px radial-gradient(#0000003a 1px, transparent 0),fixed 10px 10px /20px 20px radial-gradient(#0000003a 1px, transparent 0)",
  color: "#eeeeee",
};
