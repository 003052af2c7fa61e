// The print dialog of the emulator widget (<dialog class="nimbem-dlg-printscreen">).
//
// The server opens it when the page prints the screen (the toolbar's
// "Print", PrintScreen) while connected, with the connection's name and the
// file name of its PDF. The dialog lists the destinations of printers.cgi
// as the printer page does (the CUPS queues, "Download PDF", "Folder" when
// the server has one) and prints through printscreen.cgi: "Download PDF"
// saves the PDF under the connection's name, any other destination says
// where the screen went. A failure stays in the dialog; Cancel or a
// finished print closes it, and the terminal has the keys again.
'use strict';
(function (root) {
  const TOOLS = root.NimbEmTools;
  if (!TOOLS) return;
  const { el, heading, buttons, errorLine, answerText, RESULT_OK, RESULT_CANCEL } = TOOLS.ui;
  const DOWNLOAD = 'Download PDF';

  function control() { return root.NimbEm; }

  function build(msg, box, current, finish) {
    heading(box, msg.title || 'Print');
    const select = el('select', {id: 'printscreenDest', name: 'destination', size: 6});
    const what = el('p', {class: 'nimbem-print-what',
                          text: 'The screen' + (msg.connection ? ' of ' + msg.connection : '') +
                                (msg.rows && msg.cols ? ' (' + msg.rows + ' x ' + msg.cols + ')' : '') + '.'});
    const label = el('label', {class: 'nimbem-print-dest'}, [el('span', {text: 'Printer: '}), select]);
    const error = errorLine();
    const status = el('p', {class: 'nimbem-print-status', role: 'status', text: 'Reading the printers...'});
    let busy = false;
    const form = el('form', {method: 'dialog'}, [what, label, status, error, buttons([
      ['Print', () => print(), true],
      ['Cancel', () => { if (!busy) finish(RESULT_CANCEL); }],
    ])]);
    const [printButton] = form.querySelectorAll('.nimbem-buttons button');
    printButton.disabled = true;
    form.addEventListener('submit', (ev) => { ev.preventDefault(); print(); });
    box.append(form);
    current.fields.destination = select;
    select.style.minWidth = '18em';

    function fail(text) {
      busy = false;
      printButton.disabled = false;
      status.textContent = '';
      error.textContent = text;
      error.hidden = false;
      select.focus();
    }

    fetch('printers.cgi', {credentials: 'same-origin'}).then(async (r) => {
      if (!r.ok) throw new Error(await answerText(r));
      return r.json();
    }).then((list) => {
      let chosen = DOWNLOAD;
      for (const p of Array.isArray(list) ? list : []) {
        const name = String(p.name);
        select.append(el('option', {value: name, text: name + (p.isDefault ? ' (default)' : '')}));
        if (p.isDefault) chosen = name;
      }
      select.value = chosen;
      if (select.selectedIndex < 0 && select.options.length) select.selectedIndex = 0;
      status.textContent = '';
      printButton.disabled = !select.options.length;
      select.focus();
    }).catch((e) => fail('The printers cannot be listed: ' + (e && e.message)));
    select.addEventListener('dblclick', () => print());
    // Enter in the list is the dialog's default button, Print.
    select.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' || ev.isComposing) return;
      ev.preventDefault();
      print();
    });

    async function print() {
      if (busy || printButton.disabled || !select.value) return;
      const c = control();
      if (!c) return;
      busy = true;
      printButton.disabled = true;
      error.hidden = true;
      status.textContent = 'Printing...';
      const destination = select.value;
      try {
        const r = await fetch('printscreen.cgi?CnxId=' + encodeURIComponent(c.ID), {
          method: 'POST',
          credentials: 'same-origin',
          headers: {'Content-Type': 'application/x-www-form-urlencoded'},
          body: new URLSearchParams({Destination: destination}).toString(),
        });
        if (!r.ok) {
          fail(await answerText(r) || ('The screen was not printed (' + r.status + ')'));
          return;
        }
        if (destination === DOWNLOAD) {
          // The link goes inside the dialog: while it is modal the rest of
          // the page is inert and a click there does nothing.
          root.ZebAnswers.save(await r.blob(), msg.file || 'screen.pdf', box);
        } else {
          const said = await answerText(r);
          if (c.view && said) c.view.notice(said);
        }
        finish(RESULT_OK, destination);
      } catch (e) {
        fail('The screen was not printed: ' + (e && e.message));
      }
    }
  }

  TOOLS.dialogs.printscreen = build;
})(window);
