// Reads a text file. XMLHttpRequest rather than fetch: it also reads file://
// URLs inside the desktop app, where fetch does not.

// In the desktop program (a local page over local files), a file that is not
// there means no games were converted yet: the error has `missing` set, so
// that the viewer shows its empty state.
const missingFile = (url, message) =>
  Object.assign(new Error(message), {
    missing: globalThis.location?.protocol === 'file:' && String(url).startsWith('file:'),
  });

export function loadText(url) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.overrideMimeType('text/plain; charset=utf-8');
    xhr.onload = () => {
      const ok = (xhr.status >= 200 && xhr.status < 300) || (xhr.status === 0 && xhr.responseText !== '');
      if (ok) resolve(xhr.responseText);
      else if (xhr.status) reject(new Error(`${xhr.status} ${xhr.statusText}`.trim()));
      else reject(missingFile(url, 'not found'));
    };
    xhr.onerror = () => reject(missingFile(url, 'cannot be read'));
    xhr.send();
  });
}
