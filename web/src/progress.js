// The progress page. The desktop app calls setVariable(name, value) four
// times per update: caption_req, total_req, amount_req, then updates_req,
// whose change makes the page redraw.

const values = { caption_req: '', total_req: '0', amount_req: '0', updates_req: '' };
let drawnUpdate = null;

const caption = document.getElementById('caption');
const bar = document.getElementById('bar');
const fill = document.getElementById('fill');
const figure = document.getElementById('figure');

function redraw() {
  const total = Number(values.total_req);
  const amount = Number(values.amount_req);
  const share = total > 0 && Number.isFinite(amount) ? Math.min(1, Math.max(0, amount / total)) : 0;
  const percent = Math.round(share * 100);
  caption.textContent = values.caption_req;
  fill.style.width = `${share * 100}%`;
  bar.setAttribute('aria-valuenow', String(percent));
  bar.setAttribute('aria-valuetext', `${percent}%`);
  figure.textContent = `${percent}%`;
}

window.setVariable = function setVariable(name, value) {
  if (!Object.prototype.hasOwnProperty.call(values, name)) return;
  values[name] = String(value);
  if (name === 'updates_req' && values.updates_req !== drawnUpdate) {
    drawnUpdate = values.updates_req;
    redraw();
  }
};
