// What the page's bundle resolves differently from the packages' own imports.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// @codemirror/lang-markdown imports the HTML language (with the CSS and
// JavaScript grammars) at its top, so the first script would carry them
// although nothing on the first screen uses them. In the page its import
// gets the editor's stand-in, which loads HTML after the first paint.
export const laterHtml = {
  name: 'later-html',
  setup(build) {
    build.onResolve({ filter: /^@codemirror\/lang-html$/ }, (args) =>
      /[\\/]@codemirror[\\/]lang-markdown[\\/]/.test(args.importer)
        ? { path: join(here, 'src', 'editor', 'html_later.js') }
        : undefined,
    );
  },
};
