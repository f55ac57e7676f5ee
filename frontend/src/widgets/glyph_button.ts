import { ButtonModel, ButtonView } from './button';

import { frondwiseDefaults } from './common';

const SVG_NS = 'http://www.w3.org/2000/svg';

/** Turn the `svg_size` trait into a CSS length ("12" means 12px). */
export function glyphSize(size: string | null | undefined): string {
  const text = (size ?? '').trim();
  if (text === '') {
    return '12px';
  }
  return /^\d+(\.\d+)?$/.test(text) ? `${text}px` : text;
}

/**
 * A button that draws one filled SVG path (plus the optional description).
 */
export class GlyphButtonModel extends ButtonModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('GlyphButtonModel', 'GlyphButtonView'),
      svg_size: '12',
      view_box: '0 0 24 24',
      path: ''
    };
  }
}

export class GlyphButtonView extends ButtonView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-glyph-button');
  }

  update(): void {
    super.update();
    this.drawGlyph();
  }

  /** Replace the glyph with one drawn from the current traits. */
  protected drawGlyph(): void {
    this.el
      .querySelectorAll(':scope > svg.frondwise-glyph')
      .forEach(node => node.remove());

    const size = glyphSize(this.model.get('svg_size'));
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.classList.add('frondwise-glyph');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
    svg.style.width = size;
    svg.style.height = size;
    const viewBox = this.model.get('view_box');
    if (viewBox) {
      svg.setAttribute('viewBox', viewBox);
    }
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', this.model.get('path') ?? '');
    path.setAttribute('fill', 'currentColor');
    svg.appendChild(path);
    if (this.model.get('description')) {
      svg.classList.add('frondwise-glyph-with-text');
    }
    this.el.insertBefore(svg, this.el.firstChild);
  }
}
