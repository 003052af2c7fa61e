// The emulator widget's painter, without the socket: what turns the
// server's layout and frame messages into pixels on a canvas. The widget
// (nimbem.js) mixes these methods into its view; the screen styles editor
// paints its preview with a NimbemPainter on its own canvas, so the
// preview is drawn exactly as a session is.
//
// The methods work on `this` with: canvas and ctx (the 2-D context of the
// canvas), dpr, areaW and areaH (the CSS size of the area the canvas
// fills), layout (the last layout message), rows, cols, cells and cellOps
// (what each cell shows and the T op that drew it), metrics (the face
// measured at 100 px), measuredFamily, widths (a Map of character
// widths) and blinkOn.
'use strict';
(function (root) {
  function css(rgb) { return '#' + ((Number(rgb) >>> 0) & 0xffffff).toString(16).padStart(6, '0'); }
  // Soft 3-D edges in the default scheme's colours (highlight, light,
  // shadow, dark shadow).
  const EDGE = {hi: '#ffffff', light: '#e3e3e3', shadow: '#a0a0a0', dark: '#696969'};

  // Whether every character is printable ASCII.
  function isAscii(chars) {
    for (const c of chars) if (c.length !== 1 || c < ' ' || c > '~') return false;
    return true;
  }

  const methods = {
    fontCss(family, px, bold, italic) {
      const face = family ? '"' + String(family).replace(/["\\]/g, '') + '", ' : '';
      return (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + px + 'px ' + face + '"HALVERN", monospace';
    },
    // The face measured at 100 px.
    async measure(family) {
      try {
        await document.fonts.load(this.fontCss(family, 100, false, false));
        await document.fonts.load(this.fontCss(family, 100, true, false));
      } catch (e) { /* measured with what is there */ }
      const c = document.createElement('canvas').getContext('2d');
      c.font = this.fontCss(family, 100, false, false);
      const m = c.measureText('X');
      const face = family ? '"' + String(family).replace(/["\\]/g, '') + '"' : '"HALVERN"';
      this.metrics = {family: family || 'HALVERN', asc: m.fontBoundingBoxAscent,
                      desc: m.fontBoundingBoxDescent, advX: m.width,
                      bold: document.fonts.check('bold 100px ' + face)};
      this.measuredFamily = family || 'HALVERN';
      this.widths.clear();
      return this.metrics;
    },
    // A layout message: the cell arrays and the canvas (given as the
    // list of canvases to size) sized to the grid or the area, whichever is
    // larger, in device pixels; the canvas filled with the back colour.
    sizeCanvas(msg, canvases) {
      this.layout = msg;
      const rows = Math.max(0, msg.rows | 0), cols = Math.max(0, msg.cols | 0);
      if (rows !== this.rows || cols !== this.cols) {
        this.rows = rows;
        this.cols = cols;
        this.cells = new Array(rows * cols).fill(' ');
        this.cellOps = new Array(rows * cols).fill(null);
      }
      this.widths.clear();
      const w = Math.max(this.areaW, Math.ceil((msg.ml || 0) + cols * msg.cw));
      const h = Math.max(this.areaH, Math.ceil((msg.mt || 0) + rows * msg.ch));
      for (const c of canvases) {
        c.style.width = w + 'px';
        c.style.height = h + 'px';
        c.width = Math.round(w * this.dpr);
        c.height = Math.round(h * this.dpr);
        c.getContext('2d').setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
      }
      this.ctxFace = this.ctxSpacing = null;  // a sized canvas starts with a fresh context state
      this.canvasW = w;
      this.canvasH = h;
      this.ctx.fillStyle = css(msg.back);
      this.ctx.fillRect(0, 0, w, h);
    },
    // The ops of a frame message (B, R, T, S, E).
    paintOps(msg) {
      if (msg.full) {
        this.cells.fill(' ');
        this.cellOps.fill(null);
        if (this.rowsChanged) for (let r = 0; r < this.rows; r++) this.rowsChanged.add(r);
      }
      const ctx = this.ctx;
      for (const op of msg.ops) {
        if (!Array.isArray(op)) continue;
        switch (op[0]) {
          case 'B':
            ctx.fillStyle = css(op[1]);
            ctx.fillRect(0, 0, this.canvasW, this.canvasH);
            break;
          case 'R':
            ctx.fillStyle = css(op[5]);
            ctx.fillRect(+op[1], +op[2], +op[3], +op[4]);
            break;
          case 'T': this.paintRun(op, true); break;
          case 'S':
            ctx.fillStyle = css(op[5]);
            for (let i = 0, n = Math.min(op[4] | 0, 1000); i < n; i++) ctx.fillRect(+op[1] + i * op[3], +op[2], 1, 1);
            break;
          case 'E': this.paintEdge(+op[1], +op[2], +op[3], +op[4], op[5]); break;
          default: break;
        }
      }
    },
    paintRun(op, record) {
      const L = this.layout;
      const row = op[1] | 0, col = op[2] | 0;
      const chars = [...String(op[3])];
      if (row < 0 || row >= this.rows || col < 0) return;
      const style = op[6] | 0;
      if (record) {
        for (let i = 0; i < chars.length && col + i < this.cols; i++) {
          this.cells[row * this.cols + col + i] = chars[i];
          this.cellOps[row * this.cols + col + i] = op;
        }
        if (this.rowsChanged) this.rowsChanged.add(row);
      }
      const r = {x: (L.ml || 0) + col * L.cw, y: (L.mt || 0) + row * L.ch, w: chars.length * L.cw, h: L.ch};
      const ctx = this.ctx;
      const fg = (style & 8) && !this.blinkOn ? op[5] : op[4];
      if (chars.every((c) => c === ' ')) {  // blanks: no text, nothing to cut off
        ctx.fillStyle = css(op[5]);
        ctx.fillRect(r.x, r.y, r.w, r.h);
        if (style & 4) {
          ctx.fillStyle = css(fg);
          ctx.fillRect(r.x, r.y + L.ch - 1, r.w, 1);
        }
        return;
      }
      const font = L.font || {};
      const px = font.cssPx || L.ch;
      // A glyph narrower than its cell keeps the face's proportions and
      // stands in the cell's middle; only a wider one is narrowed to fit.
      const scaleX = Math.min(font.scaleX || 1, 1);
      const face = this.fontCss(font.family, px, (style & 1) && font.bold, style & 2);
      this.useFace(ctx, face);
      const m = this.metrics;
      const asc = m ? m.asc * px / 100 : px * 0.8;
      const height = m ? (m.asc + m.desc) * px / 100 : px;
      const down = Math.floor((L.ch - height) / 2) + asc;  // the baseline below the cell's top
      const baseline = r.y + down;
      // A run whose characters are all as wide as each other (a monospaced
      // face) goes out in one call, spaced to the cells: the same pixels as
      // one call per character, for a fraction of the cost. When the face's
      // ink stays inside its cells, nothing needs cutting off at the run's
      // edges either.
      const ascii = isAscii(chars);
      const same = this.sameWidth(ctx, chars, scaleX, face, ascii);
      const spaced = same > 0 && same <= L.cw;
      const lead = spaced ? Math.max(0, Math.ceil((L.cw - same) / 2)) : 0;
      const ink = spaced && ascii ? this.asciiFacts(ctx, face) : null;
      const clip = !(ink && lead - ink.left >= 0 && lead + ink.right <= L.cw && down - ink.up >= 0 &&
                     down + ink.down <= L.ch);
      // Every run sets what it draws with (font, colours, spacing), before a
      // cut: the context is saved only around one.
      this.useSpacing(ctx, spaced ? L.cw - same : 0);
      if (clip) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(r.x, r.y, r.w, r.h);
        ctx.clip();
      }
      ctx.fillStyle = css(op[5]);
      ctx.fillRect(r.x, r.y, r.w, r.h);
      ctx.fillStyle = css(fg);
      ctx.textBaseline = 'alphabetic';
      if (spaced) ctx.fillText(chars.join(''), r.x + lead, baseline);
      for (let i = 0; i < chars.length && !spaced; i++) {
        const c = chars[i];
        if (c === ' ') continue;
        const a = Math.min(this.charWidth(ctx, c, face) * scaleX, L.cw);
        const x = r.x + i * L.cw + Math.max(0, Math.ceil((L.cw - a) / 2));
        if (scaleX === 1) {
          ctx.fillText(c, x, baseline);
        } else {
          ctx.save();
          ctx.translate(x, baseline);
          ctx.scale(scaleX, 1);
          ctx.fillText(c, 0, 0);
          ctx.restore();
        }
      }
      if (style & 4) ctx.fillRect(r.x, r.y + L.ch - 1, r.w, 1);
      if (clip) ctx.restore();
    },
    // The width every character of `chars` has in `font` (the context's), or
    // 0 when they differ, the face is narrowed, or the canvas cannot space;
    // `ascii`: they are all printable ASCII.
    sameWidth(ctx, chars, scaleX, font, ascii) {
      if (scaleX !== 1 || !chars.length || !('letterSpacing' in ctx)) return 0;
      if (ascii) {
        const w = this.asciiFacts(ctx, font).w;
        if (w > 0) return w;
      }
      const w = this.charWidth(ctx, chars[0], font);
      for (let i = 1; i < chars.length; i++) if (this.charWidth(ctx, chars[i], font) !== w) return 0;
      return w;
    },
    // Printable ASCII in `font` (the context's), measured once per font: w, the
    // width they all have (0 when they differ), and how far their ink
    // reaches left of, right of, above and below a glyph's origin.
    asciiFacts(ctx, font) {
      let facts = this.widths.get(font);
      if (facts === undefined) {
        this.useSpacing(ctx, 0);
        ctx.textBaseline = 'alphabetic';
        facts = {w: this.charWidth(ctx, ' ', font), left: 0, right: 0, up: 0, down: 0};
        for (let c = 33; c < 127; c++) {
          const t = ctx.measureText(String.fromCharCode(c));
          if (t.width !== facts.w) facts.w = 0;
          facts.left = Math.max(facts.left, t.actualBoundingBoxLeft || 0);
          facts.right = Math.max(facts.right, t.actualBoundingBoxRight || 0);
          facts.up = Math.max(facts.up, t.actualBoundingBoxAscent || 0);
          facts.down = Math.max(facts.down, t.actualBoundingBoxDescent || 0);
        }
        this.widths.set(font, facts);
      }
      return facts;
    },
    // The width of `c` in the context's font (`font`: that font's text,
    // when the caller has it already).
    charWidth(ctx, c, font = ctx.font) {
      const key = font + '\u0000' + c;
      let w = this.widths.get(key);
      if (w === undefined) {
        this.useSpacing(ctx, 0);  // a width without the spacing a run left
        w = ctx.measureText(c).width;
        this.widths.set(key, w);
      }
      return w;
    },
    // The context's font and letter spacing, set only when they change:
    // either makes the canvas resolve its font again.
    useFace(ctx, face) {
      if (this.ctxFace === face) return;
      ctx.font = face;
      this.ctxFace = face;
    },
    useSpacing(ctx, px) {
      if (this.ctxSpacing === px) return;
      if ('letterSpacing' in ctx) ctx.letterSpacing = px + 'px';
      this.ctxSpacing = px;
    },
    paintEdge(x, y, w, h, kind) {
      const ctx = this.ctx;
      const raised = kind === 'raised';
      const rings = raised ? [[EDGE.hi, EDGE.dark], [EDGE.light, EDGE.shadow]]
                           : [[EDGE.shadow, EDGE.hi], [EDGE.dark, EDGE.light]];
      for (let i = 0; i < 2; i++) {
        const [tl, br] = rings[i];
        const X = x + i, Y = y + i, W = w - 2 * i, H = h - 2 * i;
        if (W <= 0 || H <= 0) break;
        ctx.fillStyle = tl;
        ctx.fillRect(X, Y, W, 1);
        ctx.fillRect(X, Y, 1, H);
        ctx.fillStyle = br;
        ctx.fillRect(X, Y + H - 1, W, 1);
        ctx.fillRect(X + W - 1, Y, 1, H);
      }
    },
  };

  // A painter of its own canvas: layout, frame and caret messages drawn as
  // the widget draws them (the caret as a filled rectangle in white, the
  // widget's overlay colour, when on).
  class NimbemPainter {
    constructor(canvas, areaW, areaH) {
      this.canvas = canvas;
      this.ctx = canvas.getContext('2d', {alpha: false});
      this.dpr = root.devicePixelRatio || 1;
      this.areaW = areaW;
      this.areaH = areaH;
      this.layout = null;
      this.rows = 0;
      this.cols = 0;
      this.cells = [];
      this.cellOps = [];
      this.metrics = null;
      this.measuredFamily = '';
      this.widths = new Map();
      this.blinkOn = true;
    }
    // {layout, frame, caret} as the preview action answers it.
    draw(answer) {
      this.sizeCanvas(answer.layout, [this.canvas]);
      if (answer.frame && Array.isArray(answer.frame.ops)) this.paintOps(answer.frame);
      const c = answer.caret;
      if (c && c.on) {
        this.ctx.fillStyle = '#ffffff';
        this.ctx.globalCompositeOperation = 'difference';
        this.ctx.fillRect(c.x, c.y, c.w, c.h);
        this.ctx.globalCompositeOperation = 'source-over';
      }
    }
  }
  Object.assign(NimbemPainter.prototype, methods);

  const exported = {css, EDGE, methods, NimbemPainter};
  root.NimbemPaint = exported;
  if (typeof module === 'object' && module && module.exports) module.exports = exported;
})(typeof window !== 'undefined' ? window : globalThis);
