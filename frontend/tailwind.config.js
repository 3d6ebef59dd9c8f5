import { heroui } from "@heroui/react";

/** @type {import('tailwindcss').Config} */
export default {
  content: [
    "./index.html",
    "./src/**/*.{ts,tsx}",
    // Only the styles of the components the pages use (and the ones those
    // build on): the whole kit's classes make a style sheet far larger, which
    // the window parses before its first paint.
    "./node_modules/@heroui/theme/dist/components/(autocomplete|button|card|checkbox|chip|code|divider|drip|form|input|link|listbox|menu|modal|popover|progress|scroll-shadow|select|slider|snippet|spinner|table|tabs|spacer|toggle).js",
  ],
  // Classes that bundled component code names outside the theme files above
  // (found by comparing the style sheet built from the whole kit with this one).
  safelist: ["fill-current", "invisible", "static", "transition", "w-px"],
  darkMode: "class",
  theme: { extend: {} },
  plugins: [heroui()],
};
