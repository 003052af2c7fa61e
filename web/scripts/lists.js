// The list pages of the configuration items: the action pictures of each
// row (view, edit, duplicate, remove, export; the grey ones do nothing), and
// the import of an item file.
//
// A row carries its item in data-id and data-kind; the hidden form
// "frmAction" names the editor page and its fields in data attributes.
// View, edit and duplicate open the editor with a GET; remove asks first,
// then posts into the hidden frame "postFrame", whose answer shows a message
// or reloads the list.
'use strict';
(function () {
  const kMaxImportBytes = 1024 * 1024;
  const enc = encodeURIComponent;

  function act(form, what, row) {
    const d = form.dataset;
    const id = row.dataset.id || '';
    const editor = form.getAttribute('action');
    if (what === 'export') {
      location.href = 'exportitem.cgi?Type=' + enc(d.type) + '&Id=' + enc(id);
      return;
    }
    if (what === 'remove') {
      if (!confirm(d.question)) return;
      form.elements.rqType.value = 'Delete';
      form.elements[d.idkey].value = id;
      if (d.orikey && form.elements[d.orikey]) form.elements[d.orikey].value = id;
      form.method = 'post';
      form.target = 'postFrame';
      form.submit();
      return;
    }
    const rqType = { view: 'View', edit: 'Edit', copy: 'Copy' }[what];
    if (!rqType) return;
    let url = editor + '?rqType=' + rqType + '&' + enc(d.idkey) + '=' + enc(id);
    if (d.kindkey) url += '&' + enc(d.kindkey) + '=' + enc(row.dataset.kind || '');
    location.href = url;
  }

  function bind(form, el) {
    const row = el.closest('tr.item');
    if (!row) return;
    const run = (e) => {
      e.preventDefault();
      if (!el.classList.contains('off')) act(form, el.dataset.act, row);
    };
    el.addEventListener('click', run);
    el.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') run(e);
    });
  }

  async function importFile(input) {
    const file = input.files && input.files[0];
    input.value = '';
    if (!file) return;
    if (file.size > kMaxImportBytes) {
      alert('The file "' + file.name + '" is larger than 1 MiB.');
      return;
    }
    const form = document.forms.frmImport;
    let xml;
    if (/\.kbd$/i.test(file.name)) {
      const kind = document.getElementById('importKind');
      const answer = await fetch('kbdimport.cgi?Kind=' + enc(kind ? kind.value : 'TN5250') +
                                 '&Name=' + enc(file.name), {
        method: 'POST', body: file, credentials: 'same-origin'
      });
      if (!answer.ok) {
        const why = answer.status === 400 || answer.status === 413 ? await answer.text() : '';
        alert(why || 'The keyboard file "' + file.name + '" could not be read.');
        return;
      }
      xml = await answer.text();
      form.elements.Type.value = 'KeyboardMaps';
    } else {
      xml = await file.text();
    }
    form.elements.FileName.value = file.name;
    form.elements.XML.value = xml;
    form.submit();
  }

  document.addEventListener('DOMContentLoaded', () => {
    const form = document.forms.frmAction;
    if (form)
      for (const el of document.querySelectorAll('tr.item [data-act]')) bind(form, el);
    const input = document.getElementById('importFile');
    if (input) input.addEventListener('change', () => { importFile(input); });
  });
})();
