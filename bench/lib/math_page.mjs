// The real math page of the paging benchmark: the reference of a library of
// special functions (mpmath 1.3.0's `function_docs.py`, BSD licence: the
// docstrings of its functions, written in reStructuredText with TeX math)
// turned into Markdown: each docstring a section, `tex` an inline formula
// $tex$, a ".. math ::" block display formulas between "$$", literal blocks
// fenced code, the doctest sessions left out (they hold no math).
//
//   node bench/lib/math_page.mjs /path/to/mpmath/function_docs.py > bench/lib/math_page.md
//
// The benchmark reads the committed `math_page.md`; this script is how it was made.
import { readFileSync } from 'node:fs';

// Roles (":func:`~mpmath.psi`") and literals ("``x``") become code, the rest of `...` formulas.
const inline = (text) =>
  text
    .replace(/:(?:func|data|class|mod|meth|attr):`~?(?:mpmath\.)?([^`]+)`|``([^`]+)``|(^|[^`\w:])`([^`\n]+)`(?![`_])/g, (all, role, literal, before, tex) =>
      tex === undefined ? `\`${role ?? literal}\`` : `${before}$${tex.trim()}$`,
    )
    .replace(/\[([A-Za-z0-9]+)\]_/g, '[$1]');

const indentOf = (line) => line.match(/^ */)[0].length;

/** One docstring's reStructuredText as Markdown lines. */
function section(name, body) {
  const out = [`## ${name}`, ''];
  const lines = body.split('\n');
  for (let i = 0; i < lines.length; ) {
    const line = lines[i];
    if (/^\s*\.\. math\s*::/.test(line)) {
      // The indented block after it; formulas apart by blank lines.
      const base = indentOf(line);
      const block = [];
      for (i++; i < lines.length && (!lines[i].trim() || indentOf(lines[i]) > base); i++) block.push(lines[i]);
      for (const tex of block.join('\n').split(/\n\s*\n/).map((t) => t.trim()).filter(Boolean)) {
        out.push('$$', ...tex.split('\n').map((l) => l.trim()), '$$', '');
      }
      continue;
    }
    if (/::\s*$/.test(line) && !/^\s*\.\./.test(line)) {
      const base = indentOf(line);
      const text = line.replace(/\s*::\s*$/, line.trim() === '::' ? '' : ':');
      if (text.trim()) out.push(inline(text.trimStart()));
      const block = [];
      for (i++; i < lines.length && (!lines[i].trim() || indentOf(lines[i]) > base); i++) block.push(lines[i]);
      const code = block.filter((l) => l.trim());
      if (code.length && !code.some((l) => /^\s*(>>>|\.\.\.)/.test(l))) {
        const pad = Math.min(...code.map(indentOf));
        out.push('', '```', ...block.join('\n').trim().split('\n').map((l) => l.slice(pad)), '```');
      }
      out.push('');
      continue;
    }
    if (/^\s*>>>/.test(line)) {
      // A doctest session, to the blank line.
      while (i < lines.length && lines[i].trim()) i++;
      continue;
    }
    if (/^\s*\.\. /.test(line)) {
      // Other directives (notes, references) keep their text.
      out.push(inline(line.replace(/^\s*\.\.\s*\w+::\s*/, '').trim()));
      i++;
      continue;
    }
    out.push(inline(line.replace(/^ {4}/, '')));
    i++;
  }
  return out.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

export function mathPage(source) {
  const parts = ['# Special functions: reference', ''];
  for (const m of source.matchAll(/^(\w+) = r?"""\n([\s\S]*?)"""/gm)) parts.push(section(m[1], m[2]), '');
  return parts.join('\n');
}

if (import.meta.url === `file://${process.argv[1]}`) {
  process.stdout.write(mathPage(readFileSync(process.argv[2], 'utf8')));
}
