// Reads a text file. XMLHttpRequest rather than fetch: it also reads file://
// URLs inside the desktop app, where fetch does not.

export function loadText(url) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.overrideMimeType('text/plain; charset=utf-8');
    xhr.onload = () => {
      const ok = (xhr.status >= 200 && xhr.status < 300) || (xhr.status === 0 && xhr.responseText !== '');
      if (ok) resolve(xhr.responseText);
      else reject(new Error(xhr.status ? `${xhr.status} ${xhr.statusText}`.trim() : 'not found'));
    };
    xhr.onerror = () => reject(new Error('cannot be read'));
    xhr.send();
  });
}
