// The page's CSS must render in the system HTML control, Internet Explorer 11's engine; any
// feature that browser lacks is a finding. Its targets come from .browserslistrc beside this file.
//
// Three features come up as only partly supported there, and the page keeps to the part that
// browser renders well:
// - flexbox: no gap, no flex-basis on a box with padding (an explicit width instead), no
//   min-height on a column, and every flex item's shorthand spelt out;
// - css-overflow: one keyword per property (no two-value overflow, no clip);
// - outline: only "outline: none" where a box-shadow draws the focus ring (no outline-offset).
export default {
  plugins: ['stylelint-no-unsupported-browser-features'],
  rules: {
    'plugin/no-unsupported-browser-features': [
      true,
      { severity: 'error', ignore: ['flexbox', 'css-overflow', 'outline'] },
    ],
  },
};
