// The screen styles editor page: fills the form from the editor state,
// keeps the script and size lists with the face, and draws the preview the
// server paints for the form (POST scrpreview.cgi) with the widget's
// painter (scripts/nimbem-paint.js).
'use strict';
(function () {
  const DEFAULT = 536870912, NONE = 536870911;
  const TYPED_DELAY_MS = 100;
  let state = null, form = null, painter = null;
  let sequence = 0, drawn = 0, typedTimer = 0;
  const metricsOf = new Map();

  function field(name) { return form.elements.namedItem(name); }
  function hex(rgb) { return '#' + (rgb & 0xffffff).toString(16).padStart(6, '0'); }
  // A colour value (0x00BBGGRR) from "#rrggbb", and back.
  function valueOfHex(h) {
    const n = parseInt(h.slice(1), 16);
    return ((n >> 16) & 0xff) | (n & 0xff00) | ((n & 0xff) << 16);
  }
  function hexOfValue(v) {
    return hex(((v & 0xff) << 16) | (v & 0xff00) | ((v >> 16) & 0xff));
  }
  function rgbOf(value, box) {
    for (const c of state.colors) if (c.value === value) return c.rgb;
    if (value === DEFAULT) return box === 'text' ? '#000000' : '#ffffff';
    if (value === NONE || value < 0) return '';
    return hexOfValue(value);
  }
  function option(select, value, text, rgb) {
    const o = document.createElement('option');
    o.value = String(value);
    o.textContent = text;
    if (rgb) {
      o.style.backgroundColor = rgb;
      o.style.color = parseInt(rgb.slice(1), 16) > 0x7fffff ? '#000000' : '#ffffff';
    }
    select.append(o);
    return o;
  }

  // ------------------------------------------------------------ colours
  function fillColorBox(select) {
    const basic = select.dataset.box === 'basic';
    for (const c of state.colors) option(select, c.value, c.name, c.rgb);
    if (basic) option(select, DEFAULT, 'Default', '');
    else option(select, NONE, 'None', '');
    option(select, 'custom', 'Custom\u2026', '');
  }
  function selectColor(select, value) {
    let found = null;
    for (const o of select.options) if (o.value === String(value)) found = o;
    if (!found) {
      const custom = select.querySelector('option[value="custom"]');
      found = option(select, value, 'Custom ' + hexOfValue(value), hexOfValue(value));
      select.insertBefore(found, custom);
    }
    found.selected = true;
    showSwatch(select);
  }
  function showSwatch(select) {
    const swatch = select.parentNode.querySelector('.swatch');
    const rgb = rgbOf(Number(select.value), /^colb|colBack|colEditBack/.test(select.name) ? 'back' : 'text');
    swatch.style.backgroundColor = rgb || 'transparent';
    swatch.classList.toggle('none', !rgb);
  }
  function bindColorBox(select) {
    const picker = select.parentNode.querySelector('input[type=color]');
    let last = select.value;
    select.addEventListener('change', () => {
      if (select.value === 'custom') {
        picker.value = hexOfValue(Number(last) >= 0 ? Number(last) : 0);
        selectColor(select, Number(last));
        try {
          picker.showPicker();
        } catch (e) {
          picker.click();
        }
        return;
      }
      last = select.value;
      showSwatch(select);
      requestPreview(0);
    });
    picker.addEventListener('change', () => {
      selectColor(select, valueOfHex(picker.value));
      last = select.value;
      requestPreview(0);
    });
  }

  // ------------------------------------------------------------ fonts
  function face(name) {
    const key = String(name || '').toLowerCase();
    return state.fonts.find((f) => f.name.toLowerCase() === key) || null;
  }
  function fillFaces() {
    const select = field('cbFont');
    const keep = select.value || state.form.cbFont;
    select.textContent = '';
    const mono = field('chMonoSpaced').checked;
    for (const f of state.fonts) {
      if (mono && !f.fixed) continue;
      const usable = !document.fonts || document.fonts.check('12px "' + f.name.replace(/["\\]/g, '') + '"') ||
                     f.name.toLowerCase() === 'halvern';
      option(select, f.name, usable ? f.name : f.name + ' (not available in this browser)', '');
    }
    select.value = keep;
    if (select.selectedIndex < 0 && keep) {
      // The layout's face stays chosen (and posted) when the list leaves it
      // out: unknown here, or proportional under Mono.
      const label = face(keep) ? keep + ' (not fixed-pitch)' : keep + ' (not available in this browser)';
      option(select, keep, label, '').selected = true;
    }
  }
  function fillScriptsAndSizes(charset, size) {
    const f = face(field('cbFont').value);
    const scripts = field('cbCharSet');
    scripts.textContent = '';
    for (const [name, cs] of (f ? f.scripts : [])) option(scripts, cs, name, '');
    scripts.value = String(charset);
    if (scripts.selectedIndex < 0 && scripts.options.length) scripts.selectedIndex = 0;
    const sizes = field('cbFontSize');
    sizes.textContent = '';
    const list = new Set(f ? f.sizes : []);
    // The layout's own size is always offered.
    list.add(Number(state.form.cbFontSize));
    for (const s of [...list].sort((a, b) => a - b)) option(sizes, s, String(s), '');
    sizes.value = String(size);
    if (sizes.selectedIndex < 0) sizes.selectedIndex = 0;
  }
  function showAutoSize() {
    const sizes = field('cbFontSize');
    const auto = field('chkAutoSize').checked;
    sizes.classList.toggle('inactive', auto);
    sizes.setAttribute('aria-disabled', auto ? 'true' : 'false');
  }

  // ------------------------------------------------------------ form
  function fill() {
    const s = state.form;
    for (const select of form.querySelectorAll('select[data-box]')) {
      fillColorBox(select);
      selectColor(select, s[select.name]);
      bindColorBox(select);
    }
    for (const [k, v] of Object.entries(s)) {
      const el = field(k);
      if (!el || el.tagName === 'SELECT') continue;
      if (el.type === 'checkbox') el.checked = !!v;
      else el.value = String(v);
    }
    fillFaces();
    fillScriptsAndSizes(s.cbCharSet, s.cbFontSize);
    showAutoSize();
  }
  function bind() {
    field('cbFont').addEventListener('change', () => {
      fillScriptsAndSizes(field('cbCharSet').value, field('cbFontSize').value);
      requestPreview(0);
    });
    field('chMonoSpaced').addEventListener('change', () => {
      fillFaces();
      fillScriptsAndSizes(field('cbCharSet').value, field('cbFontSize').value);
      requestPreview(0);
    });
    field('chkAutoSize').addEventListener('change', showAutoSize);
    for (const el of form.querySelectorAll('input[type=checkbox], input[type=radio], #cbCharSet, #cbFontSize'))
      el.addEventListener('change', () => requestPreview(0));
    field('eSpacing').addEventListener('input', () => requestPreview(TYPED_DELAY_MS));
  }

  // ------------------------------------------------------------ preview
  async function metrics(family) {
    const key = String(family || '').toLowerCase();
    if (!metricsOf.has(key)) metricsOf.set(key, await painter.measure(family));
    return metricsOf.get(key);
  }
  function requestPreview(delay) {
    clearTimeout(typedTimer);
    if (delay) typedTimer = setTimeout(() => preview(), delay);
    else preview();
  }
  async function preview() {
    const seq = ++sequence;
    const canvas = painter.canvas;
    const family = field('cbFont').value;
    const m = await metrics(family.toLowerCase() === 'halvern' ? '' : family);
    const body = new URLSearchParams(new FormData(form));
    body.set('w', String(painter.areaW));
    body.set('h', String(painter.areaH));
    body.set('dpr', String(window.devicePixelRatio || 1));
    body.set('family', m.family);
    body.set('asc', String(m.asc));
    body.set('desc', String(m.desc));
    body.set('advX', String(m.advX));
    body.set('bold', m.bold ? 'true' : 'false');
    const error = document.getElementById('scrPreviewError');
    let answer = null;
    try {
      const r = await fetch('scrpreview.cgi', {method: 'POST', body, credentials: 'same-origin'});
      if (!r.ok) {
        if (seq > drawn) {
          error.textContent = await r.text();
          error.hidden = false;
        }
        return;
      }
      answer = await r.json();
    } catch (e) {
      return;
    }
    // Only the newest answer is drawn.
    if (seq < sequence || seq <= drawn) return;
    drawn = seq;
    error.hidden = true;
    painter.draw(answer);
    canvas.dataset.layout = JSON.stringify(answer.layout);
    canvas.dataset.seq = String(seq);
  }

  function start() {
    form = document.getElementById('frmEdit');
    const canvas = document.getElementById('scrPreview');
    const ie = window.ItemEditor;
    state = ie && ie.state();
    if (!form || !canvas || !state || !state.form) return;
    painter = new window.NimbemPaint.NimbemPainter(canvas, 480, 216);
    fill();
    bind();
    preview();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
