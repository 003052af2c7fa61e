// The printer layout fields (prnlayoutform.xsl) on the printer layout
// editor and on the printer setup page beside a preview.
//
// The values and lists come from the page's editor state (the JSON block
// "EditorState"): {form, printers, faces}. On load and after every change
// the form goes to prnmetrics.cgi, which measures it on the destination's
// sheet and answers {maxLines, maxCols, lines, cols, faces, scripts, sizes,
// media, margins, charSet, fontSize, invalid}: the page then sets the
// maxima of Lines and Columns, shows the margins as rounded, refills the
// script and size lists of the face, and marks the fields the destination
// cannot hold with the printer's message. When a change of the sheet, face
// or margins leaves Lines or Columns beyond the new maximum, the server
// moves them to it and says so ("notes"); the note stands beside the field
// while the field keeps that value and that maximum, so a later answer that
// moves nothing (the Printer Setup dialog's close measures the form again)
// leaves it there. Only the answer to the newest request is shown, and it
// leaves alone a typed field (Lines, Columns, a margin) that the user is
// typing in or has changed since the request went out, with its mark, and
// drops the note beside it: that value goes to the server in a request of
// its own. Margins may be typed with "." or ","; the server stores them
// with ".".
//
// "Printer Setup..." opens a dialog of what the printer's queue lets each
// job choose (paper size, paper source, two-sided, copies), as the answer's
// "setup" lists it; a queue that offers nothing shows its defaults, read
// only. The choices are fields of the form like the others: OK keeps
// them, Cancel (or Esc) puts back what was there, a change of printer
// clears them. While the dialog is open each choice is measured from the
// Lines and Columns the form had when it opened, so that a paper tried and
// left again moves nothing, and Cancel puts those back too.
//
// On the setup page (body.prnsetup) Save asks prnmetrics.cgi for the
// layout built from the form and posts it as "txml" with rqType "save";
// Cancel posts rqType "cancel".
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const setupNames = ['cbMedia', 'cbMediaSource', 'cbSides', 'eCopies'];
  const fieldNames = ['cbPrinter', 'eLines', 'eCols', 'eLineSpacing', 'eMLeft', 'eMRight', 'eMTop',
    'eMBottom', 'cbFont', 'cbCharSet', 'cbFontSize', ...setupNames];
  const markable = ['eLines', 'eCols', 'eLineSpacing', 'eMLeft', 'eMRight', 'eMTop', 'eMBottom',
    'cbFont', ...setupNames];
  // The typed fields an answer writes.
  const rewritten = ['eLines', 'eCols', 'eMLeft', 'eMRight', 'eMTop', 'eMBottom'];
  let setupShown = null;  // the answer's "setup" last shown
  let sequence = 0;      // of the last request sent
  let answered = 0;      // of the answer shown
  let maxima = null;     // {lines, cols} of the answer shown
  let invalid = {};      // field -> message, as shown
  let pending = null;    // the promise of the last request
  const notes = {};      // field -> {text, value, max} of the note shown beside it
  let beforeSetup = null;  // the form when the setup dialog opened, while it is open
  let typing = 0;

  function editorState() {
    if (window.ItemEditor && typeof window.ItemEditor.state === 'function') {
      return window.ItemEditor.state();
    }
    const el = $('EditorState');
    if (!el || !el.textContent.trim()) return null;
    try {
      return JSON.parse(el.textContent);
    } catch (e) {
      return null;
    }
  }

  function fillSelect(select, choices, value) {
    while (select.firstChild) select.removeChild(select.firstChild);
    for (const c of choices) {
      const option = document.createElement('option');
      const v = typeof c === 'object' ? c.value : String(c);
      option.value = v;
      option.textContent = typeof c === 'object' ? c.label : String(c);
      select.appendChild(option);
    }
    select.value = String(value);
    if (select.selectedIndex < 0 && select.options.length) select.selectedIndex = 0;
  }

  function orientation() {
    return $('rbPortrait').checked ? 'poPortrait' : 'poLandscape';
  }

  function params(build) {
    const p = new URLSearchParams();
    for (const name of fieldNames) p.set(name, $(name).disabled ? '' : $(name).value);
    if (!p.get('eCopies')) p.set('eCopies', '0');
    p.set('Orientation', orientation());
    // In the setup dialog: Lines and Columns as the dialog found them.
    const shown = beforeSetup ? beforeSetup.maxima : maxima;
    if (beforeSetup) {
      p.set('eLines', beforeSetup.eLines);
      p.set('eCols', beforeSetup.eCols);
    }
    if (build) {
      p.set('build', '1');
    } else if (shown) {
      // The maxima shown: when the sheet's moved since, Lines and Columns
      // follow them, as the printer does.
      p.set('maxLines', String(shown.lines));
      p.set('maxCols', String(shown.cols));
    }
    return p;
  }

  function showMark(field, message) {
    const input = $(field);
    const error = $(field + 'Error');
    if (!input) {
      $('prnError').textContent = message || '';
      return;
    }
    if (message) {
      input.setAttribute('aria-invalid', 'true');
      input.setCustomValidity(message);
    } else {
      input.removeAttribute('aria-invalid');
      input.setCustomValidity('');
    }
    if (error) error.textContent = message || '';
  }

  // The marks of an answer; a field in kept keeps the mark it has: the
  // answer's is about the value the user replaced.
  function showMarks(marks, kept = new Set()) {
    const before = invalid;
    invalid = Object.assign({}, marks || {});
    for (const field of kept) {
      if (before[field]) invalid[field] = before[field];
      else delete invalid[field];
    }
    for (const field of markable) showMark(field, invalid[field] || '');
  }

  function showSample() {
    const sample = $('lbTest');
    const face = $('cbFont').value;
    // An approximation: the browser's face of that name, at that size.
    sample.style.fontFamily = '"' + face.replace(/["\\]/g, '') + '", monospace';
    sample.style.fontSize = Number($('cbFontSize').value || 8) + 'pt';
  }

  // The typed fields the answer to a request sent with `sent` (field ->
  // value) must not write: the one the user is typing in, and any the user
  // has changed since. Their values are measured by a later request.
  function keptFrom(sent) {
    return new Set(rewritten.filter((name) => (document.activeElement === $(name) && typing !== 0)
      || $(name).value !== sent[name]));
  }

  function apply(answer, sent) {
    const kept = keptFrom(sent);
    maxima = { lines: answer.maxLines, cols: answer.maxCols };
    $('eLines').max = String(answer.maxLines);
    $('eCols').max = String(answer.maxCols);
    $('eLinesMax').textContent = '(0 to ' + answer.maxLines + ')';
    $('eColsMax').textContent = '(0 to ' + answer.maxCols + ')';
    const given = { eLines: String(answer.lines), eCols: String(answer.cols), ...answer.margins };
    for (const name of rewritten) {
      if (!kept.has(name)) $(name).value = given[name];
    }
    const face = $('cbFont').value;
    fillSelect($('cbFont'), answer.faces, face);
    fillSelect($('cbCharSet'), answer.scripts, answer.charSet);
    fillSelect($('cbFontSize'), answer.sizes, answer.fontSize);
    $('paper').textContent = answer.media ? 'Paper: ' + answer.media : '';
    showSetup(answer.setup, answer.invalid || {});
    showMarks(answer.invalid, kept);
    showNotes(answer, kept);
    $('prnError').textContent = '';
    showSample();
  }

  // A note of the answer replaces the one shown; without one, the note shown
  // stays while Lines (Columns) and its maximum are still what it says. A
  // field that kept what the user typed has no note: what the answer or an
  // earlier one said was about the value the user replaced.
  function showNotes(answer, kept) {
    const now = { eLines: [answer.lines, answer.maxLines], eCols: [answer.cols, answer.maxCols] };
    for (const field of ['eLines', 'eCols']) {
      const [value, max] = now[field];
      const given = answer.notes && answer.notes[field];
      if (kept.has(field)) delete notes[field];
      else if (given) notes[field] = { text: given, value: value, max: max };
      else if (notes[field] && (notes[field].value !== value || notes[field].max !== max)) delete notes[field];
      const note = $(field + 'Note');
      if (note) note.textContent = notes[field] ? notes[field].text : '';
    }
  }

  // The setup dialog's lists after an answer: the queue's default first,
  // then what it offers; a stored choice it does not offer stays listed
  // (and marked) so that the user sees what to change.
  function showSetup(setup, marks) {
    if (!setup) return;
    setupShown = setup;
    const lists = { cbMedia: setup.media, cbMediaSource: setup.mediaSource, cbSides: setup.sides };
    const summary = [];
    for (const name of ['cbMedia', 'cbMediaSource', 'cbSides']) {
      const offered = lists[name] || [];
      const chosen = setup.chosen[name] || '';
      const fallback = setup.defaults[name];
      const choices = [{ value: '', label: fallback ? 'Printer default (' + fallback + ')' : 'Printer default' }]
        .concat(offered);
      if (chosen && !offered.some((c) => c.value === chosen)) {
        choices.push({ value: chosen, label: chosen + ' (not offered)' });
      }
      fillSelect($(name), choices, chosen);
      $(name).disabled = offered.length === 0 && !chosen;
      const shown = choices.find((c) => c.value === chosen);
      if (chosen && shown) summary.push(shown.label);
    }
    const copies = setup.chosen.eCopies || 1;
    $('eCopies').max = String(setup.copiesMax);
    $('eCopies').value = String(copies);
    $('eCopies').disabled = setup.copiesMax <= 1 && copies <= 1;
    if (copies > 1) summary.push(copies + ' copies');
    $('setupNone').hidden = !!setup.offers;
    $('setupPrinter').textContent = 'Printer: ' + $('cbPrinter').value;
    $('setupSummary').textContent = summary.length ? 'Setup: ' + summary.join(', ') : '';
    const wrong = setupNames.filter((n) => marks[n]);
    $('setupError').textContent = wrong.length ? marks[wrong[0]] : '';
  }

  function wireSetupDialog() {
    const dialog = $('dlgPrinterSetup');
    $('spPrinterSetup').addEventListener('click', () => {
      beforeSetup = {
        setup: setupNames.map((n) => $(n).value), eLines: $('eLines').value, eCols: $('eCols').value,
        maxima: maxima && Object.assign({}, maxima), notes: Object.assign({}, notes),
      };
      $('setupPrinter').textContent = 'Printer: ' + $('cbPrinter').value;
      // Only OK keeps the choices: Cancel and Esc (whose close Chromium
      // gives an empty return value) put back what was there.
      dialog.returnValue = '';
      dialog.showModal();
    });
    $('btnSetupOk').addEventListener('click', () => dialog.close('ok'));
    $('btnSetupCancel').addEventListener('click', () => dialog.close('cancel'));
    dialog.addEventListener('close', () => {
      const before = beforeSetup;
      beforeSetup = null;
      if (dialog.returnValue !== 'ok' && before) {
        setupNames.forEach((n, i) => { $(n).value = before.setup[i]; });
        $('eLines').value = before.eLines;
        $('eCols').value = before.eCols;
        maxima = before.maxima;
        for (const field of Object.keys(notes)) delete notes[field];
        Object.assign(notes, before.notes);
      }
      refresh(false);
    });
    // Another printer offers other choices: its defaults to begin with.
    $('cbPrinter').addEventListener('change', () => {
      for (const n of ['cbMedia', 'cbMediaSource', 'cbSides']) fillSelect($(n), [{ value: '', label: '' }], '');
      $('eCopies').value = '1';
    });
  }

  function refresh(build) {
    const mine = ++sequence;
    const sent = Object.fromEntries(rewritten.map((name) => [name, $(name).value]));
    const request = fetch('prnmetrics.cgi', {
      method: 'POST',
      credentials: 'same-origin',
      body: params(build),
    }).then((r) => r.json().then((json) => ({ status: r.status, json: json })))
      .then((r) => {
        if (mine < answered) return r;
        answered = mine;
        if (r.status === 422) {
          showMark(r.json.field, r.json.message);
          invalid = Object.assign({}, invalid, { [r.json.field]: r.json.message });
        } else if (r.status === 200) {
          if (mine === sequence) apply(r.json, sent);
        } else {
          $('prnError').textContent = 'The printer could not be measured (' + r.status + ').';
        }
        return r;
      })
      .catch((e) => {
        $('prnError').textContent = 'The printer could not be measured: ' + e.message;
        return { status: 0, json: null };
      })
      .finally(() => {
        if (mine === sequence) $('prnEditor').dataset.ready = 'true';
      });
    $('prnEditor').dataset.ready = 'false';
    pending = request;
    return request;
  }

  function load() {
    const state = editorState();
    if (!state || !state.form) return;
    const f = state.form;
    fillSelect($('cbPrinter'), state.printers || [], f.cbPrinter);
    fillSelect($('cbFont'), state.faces || [], f.cbFont);
    fillSelect($('cbCharSet'), f.cbCharSet ? [f.cbCharSet] : [], f.cbCharSet);
    fillSelect($('cbFontSize'), [f.cbFontSize], f.cbFontSize);
    for (const name of ['cbMedia', 'cbMediaSource', 'cbSides']) {
      fillSelect($(name), [{ value: f[name] || '', label: f[name] || '' }], f[name] || '');
    }
    $('eCopies').value = String(f.eCopies || 1);
    (f.Orientation === 'poPortrait' ? $('rbPortrait') : $('rbLandscape')).checked = true;
    for (const name of ['eLines', 'eCols', 'eLineSpacing', 'eMLeft', 'eMRight', 'eMTop',
      'eMBottom']) {
      $(name).value = String(f[name]);
    }
    showSample();
    refresh(false);
  }

  function wire() {
    const root = $('prnEditor');
    // Lists and radio buttons at once, typed fields a moment after the
    // last keystroke and when they are left.
    root.addEventListener('change', (e) => {
      if (!(e.target instanceof HTMLElement)) return;
      clearTimeout(typing);
      typing = 0;
      refresh(false);
    });
    root.addEventListener('input', (e) => {
      if (!(e.target instanceof HTMLInputElement) || e.target.type === 'radio') return;
      clearTimeout(typing);
      typing = setTimeout(() => {
        typing = 0;
        refresh(false);
      }, 250);
    });
  }

  // ---- The item editor: a save the sheet cannot hold is not posted. ----
  function wireItemEditor() {
    window.ItemEditor.beforeSubmit = function () {
      const fields = Object.keys(invalid).filter((k) => invalid[k]);
      if (!fields.length) return true;
      $('prnError').textContent = invalid[fields[0]];
      const input = $(fields[0]);
      const page = input.closest('fieldset.tabpage');
      const pages = [...document.querySelectorAll('fieldset.tabpage')];
      if (page) window.ItemEditor.showTab(pages.indexOf(page));
      input.focus();
      return false;
    };
  }

  // ---- The printer setup page: its own tabs, Save and Cancel. ----
  function wireSetupPage() {
    const tabs = [...document.querySelectorAll('.tabbar [data-tab]')];
    const pages = [...document.querySelectorAll('fieldset.tabpage')];
    let shown = 0;
    function showTab(n) {
      shown = (n + tabs.length) % tabs.length;
      tabs.forEach((tab, i) => {
        tab.className = i === shown ? 'tab_on' : 'tab_off';
        tab.setAttribute('aria-selected', i === shown ? 'true' : 'false');
      });
      pages.forEach((page, i) => { page.hidden = i !== shown; });
      $('tabTitle').textContent = tabs[shown].dataset.title;
    }
    tabs.forEach((tab, i) => tab.addEventListener('click', () => showTab(i)));
    $('btnPrev').addEventListener('click', () => showTab(shown - 1));
    $('btnNext').addEventListener('click', () => showTab(shown + 1));
    showTab(0);
    const form = $('savetab');
    // Enter never posts the form.
    form.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target instanceof HTMLInputElement) e.preventDefault();
    });
    form.addEventListener('submit', (e) => {
      if (!form.dataset.posting) e.preventDefault();
    });
    function post(type) {
      $('rqType').value = type;
      form.dataset.posting = 'true';
      form.submit();
      delete form.dataset.posting;
    }
    $('btnSave').addEventListener('click', () => {
      refresh(true).then((r) => {
        if (!r.json || r.status !== 200) return;
        if (!r.json.xml) {
          $('prnError').textContent = r.json.refusal || 'The layout cannot be saved.';
          return;
        }
        $('txml').value = r.json.xml;
        post('save');
      });
    });
    $('btnCancel').addEventListener('click', () => post('cancel'));
  }

  function start() {
    if (!$('prnEditor')) return;
    wireSetupDialog();
    wire();
    if (document.body.classList.contains('prnsetup')) wireSetupPage();
    else if (window.ItemEditor) wireItemEditor();
    load();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
