// The page's script must run in the system HTML control, Internet Explorer 11's engine:
// es-x flags syntax and built-ins beyond ES5, compat flags web APIs that browser lacks
// (its targets come from .browserslistrc beside this file).
import compat from 'eslint-plugin-compat';
import esx from 'eslint-plugin-es-x';

export default [
  {
    files: ['**/*.js'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'script',
      globals: {
        window: 'readonly',
        document: 'readonly',
        XMLHttpRequest: 'readonly',
        Image: 'readonly',
      },
    },
    rules: {
      'no-undef': 'error',
      // ES5 has no catch without a binding.
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
    },
  },
  esx.configs['flat/restrict-to-es5'],
  compat.configs['flat/recommended'],
];
