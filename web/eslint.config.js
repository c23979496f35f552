import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/', 'dist/'] },
  js.configs.recommended,
  { files: ['src/**/*.js'], languageOptions: { globals: globals.browser } },
  { files: ['build.mjs', 'tools/**/*.mjs', 'test/**/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
