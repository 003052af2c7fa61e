// The preview window of a queued printer document. prevpages.cgi lays the
// document out with its printer layout (the same pages the printer gets) and
// answers the page count and the page's real size; each page is then a PNG
// from prevpage.cgi, drawn on a white sheet at the chosen zoom.
//
// Zoom: Fit To Page, Fit To Width, Custom and nine fixed factors; the sheet
// is the page at its real size, 96 CSS pixels to the inch, times the zoom,
// which stays within 0.15 and 20. With the zoom tool a left click zooms in
// by 1.5 and a right click out, keeping the point clicked in the middle; the
// hand tool pans. Print posts the choices of the print dialog to
// prevprint.cgi, which prints and then removes the document from its queue;
// the window then reloads the printer page that opened it and closes.
(function () {
  'use strict';

  // ---- The model: the same rules as the server's preview model. ----
  var PPI = 96, GAP = 20, MIN_ZOOM = 0.15, MAX_ZOOM = 20;
  var FACTORS = [0, 0, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
  var MODES = ['Fit To Page', 'Fit To Width', 'Custom', '25%', '50%', '75%', '100%', '125%',
    '150%', '200%', '300%', '400%'];
  var labelFormat = new Intl.NumberFormat('en-US', {maximumFractionDigits: 0});

  function limit(z) {
    if (!(z >= MIN_ZOOM)) return MIN_ZOOM;
    return Math.min(z, MAX_ZOOM);
  }

  function Model() {
    this.widthIn = 0; this.heightIn = 0;
    this.clientWidth = 0; this.clientHeight = 0;
    this.mode = 0; this.zoom = 1;
    this.sheet = {width: 0, height: 0, containerWidth: 0, containerHeight: 0, left: 0, top: 0};
    this.count = 0; this.current = 0;
    this.dragging = false; this.dragX = 0; this.dragY = 0; this.dragScroll = {x: 0, y: 0};
  }
  Model.prototype.setPageSize = function (wPt, hPt) {
    this.widthIn = wPt > 0 ? wPt / 72 : 0;
    this.heightIn = hPt > 0 ? hPt / 72 : 0;
    this.applyZoom();
  };
  Model.prototype.setViewport = function (w, h) {
    this.clientWidth = Math.max(0, w | 0);
    this.clientHeight = Math.max(0, h | 0);
    this.applyZoom();
  };
  Model.prototype.setPageCount = function (n) {
    this.count = Math.max(0, n | 0);
    if (!this.pageVisible()) this.current = 0;
  };
  Model.prototype.modeZoom = function () {
    switch (this.mode) {
      case 0: {
        // The whole sheet: a landscape page is fitted by its width as well.
        if (!(this.heightIn > 0)) return this.zoom;
        var zoom = (this.clientHeight - GAP) / PPI / this.heightIn;
        if (this.widthIn > 0) zoom = Math.min(zoom, (this.clientWidth - GAP) / PPI / this.widthIn);
        return zoom;
      }
      case 1: return this.widthIn > 0 ? (this.clientWidth - GAP) / PPI / this.widthIn : this.zoom;
      case 2: return this.zoom;
      default: return FACTORS[this.mode];
    }
  };
  Model.prototype.place = function () {
    var s = this.sheet, zoom = this.zoom;
    function axis(inches, client) {
      var sheet = Math.trunc(PPI * zoom * inches);
      var container = Math.max(sheet + GAP, client - 1);
      var offset = sheet + GAP < container ? Math.trunc((container - sheet) / 2) : GAP / 2;
      return [sheet, container, offset];
    }
    var x = axis(this.widthIn, this.clientWidth), y = axis(this.heightIn, this.clientHeight);
    s.width = x[0]; s.containerWidth = x[1]; s.left = x[2];
    s.height = y[0]; s.containerHeight = y[1]; s.top = y[2];
  };
  Model.prototype.applyZoom = function () {
    this.zoom = limit(this.modeZoom());
    this.place();
  };
  Model.prototype.chooseZoom = function (mode) {
    mode = Number(mode);
    if (!Number.isInteger(mode) || mode < 0 || mode >= MODES.length) return false;
    this.mode = mode;
    this.applyZoom();
    return true;
  };
  Model.prototype.zoomClick = function (left, x, y) {
    var before = {width: this.sheet.width, height: this.sheet.height};
    this.zoom = left ? this.zoom * 1.5 : this.zoom / 1.5;
    this.mode = 2;
    this.applyZoom();
    function scaled(v, now, was) { return was > 0 ? v * now / was : v; }
    return {
      x: Math.round(scaled(x, this.sheet.width, before.width) - this.clientWidth / 2),
      y: Math.round(scaled(y, this.sheet.height, before.height) - this.clientHeight / 2),
    };
  };
  Model.prototype.zoomLabel = function () { return labelFormat.format(this.zoom * 100) + '%'; };
  Model.prototype.handDown = function (x, y, scroll) {
    this.dragging = true; this.dragX = x; this.dragY = y;
    this.dragScroll = {x: scroll.x, y: scroll.y};
  };
  // From the press, not move by move: fractions of a pixel do not add up.
  Model.prototype.handMove = function (x, y, scroll) {
    if (!this.dragging) return scroll;
    return {x: this.dragScroll.x + Math.round(this.dragX - x), y: this.dragScroll.y + Math.round(this.dragY - y)};
  };
  Model.prototype.handUp = function () { this.dragging = false; };
  Model.prototype.showPage = function (i) { this.current = i; };
  Model.prototype.goToPage = function (n) {
    n = Number(n);
    if (!Number.isInteger(n) || n < 1 || n > this.count) return false;
    this.showPage(n - 1);
    return true;
  };
  Model.prototype.pageVisible = function () { return this.current >= 0 && this.current < this.count; };
  Model.prototype.pageLabel = function () { return 'Page ' + (this.current + 1) + ' of ' + this.count; };
  Model.prototype.navigation = function () {
    var next = this.current + 1 < this.count, prev = this.current > 0;
    return {first: prev, prev: prev, next: next, last: next, goTo: this.count > 1};
  };
  window.PreviewModel = Model;

  // ---- The window. ----
  var body = document.body;
  var model = new Model();
  var info = null; // the answer of prevpages.cgi
  var tool = 'zoom';
  var $ = function (id) { return document.getElementById(id); };
  var area = $('pageArea'), container = $('container'), sheet = $('sheet'), image = $('pageImage');

  function showError(text) {
    $('error').textContent = text || '';
    $('error').hidden = !text;
  }

  // An error page is HTML: its text, with the entities read, is the message.
  function failure(response) {
    return response.text().then(function (t) {
      var doc = new DOMParser().parseFromString(t, 'text/html');
      var text = (doc.body ? doc.body.textContent : t).replace(/\s+/g, ' ').trim();
      return new Error(text || response.status + ' ' + response.statusText);
    });
  }

  function fetchOk(url, options) {
    return fetch(url, Object.assign({credentials: 'same-origin', cache: 'no-store'}, options || {}))
      .then(function (r) { return r.ok ? r : failure(r).then(function (e) { throw e; }); });
  }

  function query(params) { return new URLSearchParams(params).toString(); }

  // The picture width asked of the server: the sheet in device pixels,
  // rounded up to 128 and kept to 256..4096 (the browser scales beyond).
  function pictureWidth() {
    var need = Math.ceil(model.sheet.width * (window.devicePixelRatio || 1));
    return Math.min(4096, Math.max(256, Math.ceil(need / 128) * 128));
  }

  function drawPage() {
    if (!info || !model.pageVisible()) {
      image.removeAttribute('src');
      return;
    }
    var src = 'prevpage.cgi?' + query({pv: info.pv, page: model.current + 1, width: pictureWidth()});
    if (image.getAttribute('src') !== src) image.src = src;
  }

  function layoutSheet() {
    var s = model.sheet;
    container.style.width = s.containerWidth + 'px';
    container.style.height = s.containerHeight + 'px';
    sheet.style.left = s.left + 'px';
    sheet.style.top = s.top + 'px';
    sheet.style.width = s.width + 'px';
    sheet.style.height = s.height + 'px';
    $('zoomLabel').textContent = model.zoomLabel();
    drawPage();
  }

  // The zoom worked out for the area as it is; twice, since the first pass
  // may make scroll bars appear or vanish.
  function applyZoom() {
    for (var pass = 0; pass < 2; pass++) {
      model.setViewport(area.clientWidth, area.clientHeight);
      layoutSheet();
    }
  }

  function markZoomMode() {
    var items = document.querySelectorAll('#zoomMenu li');
    for (var i = 0; i < items.length; i++)
      items[i].setAttribute('aria-checked', String(Number(items[i].dataset.mode) === model.mode));
  }

  function chooseZoom(mode) {
    if (!model.chooseZoom(mode)) return;
    markZoomMode();
    applyZoom();
  }

  function showPage(index) {
    model.showPage(index);
    $('pageLabel').textContent = model.pageLabel();
    var nav = model.navigation();
    $('firstPage').disabled = !nav.first;
    $('prevPage').disabled = !nav.prev;
    $('nextPage').disabled = !nav.next;
    $('lastPage').disabled = !nav.last;
    $('goToPage').disabled = !nav.goTo;
    drawPage();
  }

  function selectTool(name) {
    tool = name;
    $('zoomTool').setAttribute('aria-pressed', String(name === 'zoom'));
    $('handTool').setAttribute('aria-pressed', String(name === 'hand'));
    area.classList.toggle('zoom', name === 'zoom');
    area.classList.toggle('hand', name === 'hand');
  }

  // ---- Zoom menu. ----
  var menu = $('zoomMenu'), menuButton = $('zoomMenuButton');
  function openMenu(open) {
    menu.hidden = !open;
    menuButton.setAttribute('aria-expanded', String(open));
    if (open) {
      var checked = menu.querySelector('li[aria-checked="true"]') || menu.querySelector('li');
      checked.focus();
    }
  }
  menuButton.addEventListener('click', function () { openMenu(menu.hidden); });
  menu.addEventListener('click', function (e) {
    var li = e.target.closest('li');
    if (!li) return;
    openMenu(false);
    chooseZoom(li.dataset.mode);
  });
  menu.addEventListener('keydown', function (e) {
    var items = Array.prototype.slice.call(menu.querySelectorAll('li'));
    var at = items.indexOf(document.activeElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      var next = (at + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length;
      items[next].focus();
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (at >= 0) items[at].click();
    } else if (e.key === 'Escape') {
      openMenu(false);
      menuButton.focus();
    }
  });
  document.addEventListener('mousedown', function (e) {
    if (!menu.hidden && !e.target.closest('.zoomgroup')) openMenu(false);
  });

  // ---- Tools on the sheet. ----
  $('zoomTool').addEventListener('click', function () { selectTool('zoom'); });
  $('handTool').addEventListener('click', function () { selectTool('hand'); });

  function sheetPoint(e) {
    var r = sheet.getBoundingClientRect();
    return {x: e.clientX - r.left, y: e.clientY - r.top};
  }

  function zoomAt(left, e) {
    var p = sheetPoint(e);
    var scroll = model.zoomClick(left, p.x, p.y);
    markZoomMode();
    applyZoom();
    area.scrollLeft = scroll.x;
    area.scrollTop = scroll.y;
  }

  sheet.addEventListener('pointerdown', function (e) {
    if (tool === 'zoom') {
      if (e.button === 0) zoomAt(true, e);
      return;
    }
    e.preventDefault();
    sheet.setPointerCapture(e.pointerId);
    model.handDown(e.clientX, e.clientY, {x: area.scrollLeft, y: area.scrollTop});
    area.classList.add('dragging');
  });
  sheet.addEventListener('pointermove', function (e) {
    if (!model.dragging) return;
    var s = model.handMove(e.clientX, e.clientY, {x: area.scrollLeft, y: area.scrollTop});
    area.scrollLeft = s.x;
    area.scrollTop = s.y;
  });
  function endDrag() {
    model.handUp();
    area.classList.remove('dragging');
  }
  sheet.addEventListener('pointerup', endDrag);
  sheet.addEventListener('pointercancel', endDrag);
  sheet.addEventListener('contextmenu', function (e) {
    e.preventDefault();
    if (tool === 'zoom') zoomAt(false, e);
  });

  // ---- Navigation. ----
  $('firstPage').addEventListener('click', function () { showPage(0); });
  $('prevPage').addEventListener('click', function () { if (model.navigation().prev) showPage(model.current - 1); });
  $('nextPage').addEventListener('click', function () { if (model.navigation().next) showPage(model.current + 1); });
  $('lastPage').addEventListener('click', function () { showPage(model.count - 1); });

  var goDialog = $('goPageDialog'), pageNum = $('pageNum');
  $('goToPage').addEventListener('click', function () {
    pageNum.max = String(model.count);
    pageNum.value = String(model.current + 1);
    goDialog.showModal();
    pageNum.select();
  });
  goDialog.addEventListener('close', function () {
    if (goDialog.returnValue === 'go' && model.goToPage(pageNum.value)) showPage(model.current);
    goDialog.returnValue = '';
  });

  document.addEventListener('keydown', function (e) {
    if (document.querySelector('dialog[open]') || e.target.closest('input, select, #zoomMenu')) return;
    if (e.key === 'PageDown' && model.navigation().next) { showPage(model.current + 1); e.preventDefault(); }
    if (e.key === 'PageUp' && model.navigation().prev) { showPage(model.current - 1); e.preventDefault(); }
  });

  // ---- Printer Setup: this window becomes the setup page of the layout
  // it shows; saving there brings the preview back with the new layout. ----
  $('printerSetup').addEventListener('click', function () {
    var form = document.createElement('form');
    form.method = 'POST';
    form.action = 'showprnconfig.cgi';
    var fields = {rqType: 'setup', txml: '', tcnxid: body.dataset.cnxid, tdocid: body.dataset.docid,
      tprnid: body.dataset.prnid, loadxml: body.dataset.loadxml};
    Object.keys(fields).forEach(function (name) {
      var input = document.createElement('input');
      input.type = 'hidden';
      input.name = name;
      input.value = fields[name];
      form.appendChild(input);
    });
    document.body.appendChild(form);
    form.submit();
  });

  // ---- Save as. ----
  $('saveAs').addEventListener('click', function () {
    if (!info) return;
    var a = document.createElement('a');
    a.href = 'prevsave.cgi?' + query({pv: info.pv});
    a.download = 'Document.txt';
    document.body.appendChild(a);
    a.click();
    a.remove();
  });

  // ---- Printing. ----
  var printDialog = $('printDialog'), printer = $('printer'), printers = null;

  function fillPrinters(list) {
    printer.textContent = '';
    var chosen = null;
    list.forEach(function (p) {
      var o = document.createElement('option');
      o.value = p.name;
      o.textContent = p.name + (p.isDefault ? ' (default)' : '');
      printer.appendChild(o);
      if (p.name === info.printer) chosen = p.name;
    });
    if (chosen !== null) printer.value = chosen;
  }

  ['fromPage', 'toPage'].forEach(function (id) {
    $(id).addEventListener('input', function () {
      printDialog.querySelector('input[name="range"][value="pages"]').checked = true;
    });
  });

  function range() { return printDialog.querySelector('input[name="range"]:checked').value; }

  function closeWindow(printed) {
    if (printed) {
      try {
        if (window.opener && !window.opener.closed) window.opener.location.reload();
      } catch (e) { /* another page took the opener's place */ }
    }
    window.close();
  }

  $('print').addEventListener('click', function () {
    if (!info || !info.printEnabled) return;
    $('printError').hidden = true;
    $('fromPage').max = $('toPage').max = String(Math.max(1, info.pages));
    $('fromPage').value = '1';
    $('toPage').value = String(Math.max(1, info.pages));
    var ready = printers ? Promise.resolve(printers)
      : fetchOk('printers.cgi').then(function (r) { return r.json(); });
    ready.then(function (list) {
      printers = list;
      fillPrinters(list);
      printDialog.showModal();
    }).catch(function (e) { showError('The printers cannot be listed: ' + e.message); });
  });

  function printError(text) {
    $('printError').textContent = text;
    $('printError').hidden = false;
  }

  // The PDF saved; resolves a moment later, once the browser has taken it
  // (the window closes then).
  function downloadAnswer(response) {
    var name = ZebAnswers.fileName(response, 'Document.pdf');
    return response.blob().then(function (blob) {
      ZebAnswers.save(blob, name);
      return new Promise(function (resolve) { setTimeout(resolve, 500); });
    });
  }

  var printing = false;
  printDialog.querySelector('form').addEventListener('submit', function (e) {
    var button = e.submitter;
    if (!button || button.value !== 'ok') return; // Cancel: the dialog closes, then the window
    e.preventDefault();
    if (printing) return;
    var from = Number($('fromPage').value), to = Number($('toPage').value);
    var copies = Number($('copies').value);
    if (range() === 'pages' && !(from >= 1 && to >= from && to <= info.pages)) {
      printError('The pages must be between 1 and ' + info.pages + ', the first not after the last.');
      return;
    }
    if (!(Number.isInteger(copies) && copies >= 1 && copies <= 99)) {
      printError('Copies must be between 1 and 99.');
      return;
    }
    printing = true;
    $('printOk').disabled = true;
    var data = new URLSearchParams({
      pv: info.pv, printer: printer.value, range: range(), page: String(model.current + 1),
      from: String(from), to: String(to), copies: String(copies),
    });
    fetchOk('prevprint.cgi', {method: 'POST', body: data}).then(function (r) {
      var type = r.headers.get('Content-Type') || '';
      return type.indexOf('application/pdf') === 0 ? downloadAnswer(r) : null;
    }).then(function () {
      printDialog.close('printed');
      closeWindow(true);
    }).catch(function (err) {
      printError(err.message);
    }).finally(function () {
      printing = false;
      $('printOk').disabled = false;
    });
  });
  printDialog.addEventListener('close', function () {
    if (printDialog.returnValue !== 'printed') closeWindow(false);
  });

  // ---- Hints in the status bar. ----
  document.addEventListener('mouseover', function (e) {
    var el = e.target.closest('[title]');
    $('hint').textContent = el ? el.title : '';
  });

  window.addEventListener('resize', function () { if (info) applyZoom(); });

  // ---- Start. ----
  selectTool('zoom');
  markZoomMode();
  showPage(0);
  var params = {CnxId: body.dataset.cnxid, DocId: body.dataset.docid, PrnId: body.dataset.prnid,
    LoadXML: body.dataset.loadxml};
  fetchOk('prevpages.cgi?' + query(params)).then(function (r) { return r.json(); }).then(function (answer) {
    info = answer;
    document.querySelectorAll('[data-print]').forEach(function (el) { el.hidden = !answer.printEnabled; });
    $('printerSetup').hidden = !answer.printEnabled;
    model.setPageSize(answer.widthPt, answer.heightPt);
    model.setPageCount(answer.pages);
    if (answer.cut) showError(answer.cut);
    applyZoom();
    showPage(0);
    body.dataset.ready = 'true';
  }).catch(function (e) {
    showError(e.message);
    body.dataset.ready = 'error';
  });
})();
