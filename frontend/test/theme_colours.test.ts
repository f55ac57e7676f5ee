import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';

// Every colour of the widgets comes from JupyterLab's theme variables, so
// that the light and the dark theme both hold: a colour written out in a
// style sheet or in a view's own styles is a fault in one of them.
const COLOUR_LITERAL =
  /#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(/i;

/** The lines of the frontend's styles that write out a colour. */
function literalColours(dir: string, suffix: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(dir)) {
    if (!name.endsWith(suffix)) {
      continue;
    }
    readFileSync(join(dir, name), 'utf8')
      .split('\n')
      .forEach((line, i) => {
        const code = line.replace(/\/\/.*$|\/\*.*?\*\//g, '');
        if (COLOUR_LITERAL.test(code)) {
          found.push(`${name}:${i + 1}: ${line.trim()}`);
        }
      });
  }
  return found;
}

describe('theme colours', () => {
  it('style sheets take every colour from a theme variable', () => {
    assert.deepEqual(literalColours('style', '.css'), []);
  });

  it('views write no colour of their own', () => {
    assert.deepEqual(literalColours(join('src', 'widgets'), '.ts'), []);
  });
});
