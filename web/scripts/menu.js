// The home menu: the about box is shown over the page in "mainscreen".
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
document.addEventListener('DOMContentLoaded', () => {
  const area = document.getElementById('aboutArea');
  if (area) area.addEventListener('click', (e) => { e.preventDefault(); showAbout(); });
});
