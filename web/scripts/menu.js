// The home menu: its links open their pages in "mainscreen", and the link of
// the page that frame shows stands out, whichever way the page was reached
// (a menu click, a save that moves on, the start page that shows the
// connection list while no connection exists); the about box is shown over
// that page.
'use strict';
function showAbout() {
  const main = top.frames.mainscreen;
  if (!main) return;
  const doc = main.document;
  let layer = doc.getElementById('splashDiv');
  if (!layer) {
    layer = doc.createElement('div');
    layer.id = 'splashDiv';
    layer.style.position = 'absolute';
    layer.style.width = '500px';
    layer.style.height = '390px';
    const frame = doc.createElement('iframe');
    frame.src = 'about.cgi';
    frame.width = '500';
    frame.height = '390';
    frame.title = 'About';
    frame.style.border = '0';
    layer.appendChild(frame);
    doc.body.appendChild(layer);
  }
  const height = main.innerHeight, width = main.innerWidth;
  layer.style.top = Math.max(0, (height - 390) / 2) + 'px';
  layer.style.left = Math.max(0, (width - 500) / 3) + 'px';
  layer.style.visibility = 'visible';
  layer.style.display = 'block';
}
function markCurrent(link) {
  for (const other of document.querySelectorAll('.homemenu a[target=mainscreen]')) {
    other.classList.toggle('current', other === link);
    if (other === link) other.setAttribute('aria-current', 'page');
    else other.removeAttribute('aria-current');
  }
}
// The menu page of a page address: its list for an editor, the connection
// list for the start page while that shows the list (titled so).
const menuPageOf = {
  editcnxs: 'listcnxs', editscrs: 'listscrs', editprnt: 'listprnt', editkeyb: 'listkeyb',
};
function menuLinkFor(doc) {
  let page = '';
  try {
    page = doc.location.pathname.replace(/^.*\//, '').toLowerCase();
  } catch (e) {
    return null;
  }
  if (page === 'startcnxs' && doc.title === 'administering connections') page = 'listcnxs';
  page = menuPageOf[page] || page;
  for (const link of document.querySelectorAll('.homemenu a[target=mainscreen]')) {
    if (link.getAttribute('href').toLowerCase() === page) return link;
  }
  return null;
}
function followMainFrame() {
  let frame = null;
  try {
    frame = parent.document.querySelector('frame[name=mainscreen]');
  } catch (e) {
    return;
  }
  if (!frame) return;
  const follow = () => {
    let doc = null;
    try {
      doc = frame.contentDocument;
    } catch (e) {
      return;
    }
    const link = doc && menuLinkFor(doc);
    if (link) markCurrent(link);
  };
  frame.addEventListener('load', follow);
  follow();
}
document.addEventListener('DOMContentLoaded', () => {
  const area = document.getElementById('aboutArea');
  if (area) area.addEventListener('click', (e) => { e.preventDefault(); showAbout(); });
  const links = document.querySelectorAll('.homemenu a[target=mainscreen]');
  for (const link of links) link.addEventListener('click', () => markCurrent(link));
  // The home frameset opens on the start page, the first link, until the
  // main frame says which page it shows.
  if (links.length) markCurrent(links[0]);
  followMainFrame();
});
