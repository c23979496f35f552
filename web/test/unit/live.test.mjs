import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fetchIfChanged, liveAllowed } from '../../src/live.js';

test('only served pages outside the app follow their games', () => {
  assert.equal(liveAllowed('https://club.example/chess/vyr_quorvel.htm', false), true);
  assert.equal(liveAllowed('http://127.0.0.1:8000/vyr_quorvel.htm', false), true);
  assert.equal(liveAllowed('file:///home/u/site/vyr_quorvel.htm', false), false);
  assert.equal(liveAllowed('https://club.example/vyr_quorvel.htm', true), false);
});

// A server with one file: answers 304 to a request naming the current
// validators, else the text with them (or without any, when `validators` is off).
function server(validators = true) {
  const file = { text: 'v1', etag: '"1"', modified: 'Sat, 12 Dec 2026 10:00:00 GMT' };
  const requests = [];
  const fetchImpl = async (url, { headers }) => {
    requests.push(headers);
    const fresh = validators && (headers['If-None-Match'] === file.etag || headers['If-Modified-Since'] === file.modified);
    const values = validators ? { ETag: file.etag, 'Last-Modified': file.modified, Date: 'Sat, 12 Dec 2026 10:00:05 GMT' } : {};
    return {
      status: fresh ? 304 : 200,
      ok: !fresh,
      statusText: fresh ? 'Not Modified' : 'OK',
      headers: { get: (name) => values[name] ?? null },
      text: async () => file.text,
    };
  };
  return { file, requests, fetchImpl };
}

test('conditional requests: new text once, then nothing until it changes', async () => {
  for (const validators of [true, false]) {
    const { file, requests, fetchImpl } = server(validators);
    const seen = new Map();
    assert.equal(await fetchIfChanged('/h.xml', seen, fetchImpl), 'v1');
    assert.equal(await fetchIfChanged('/h.xml', seen, fetchImpl), null);
    if (validators) assert.deepEqual(requests[1], { 'If-None-Match': '"1"', 'If-Modified-Since': file.modified });
    Object.assign(file, { text: 'v2', etag: '"2"', modified: 'Sat, 12 Dec 2026 10:00:02 GMT' });
    assert.equal(await fetchIfChanged('/h.xml', seen, fetchImpl), 'v2');
    assert.equal(await fetchIfChanged('/h.xml', seen, fetchImpl), null);
  }
});

test('a modification date as recent as the answer is not sent back', async () => {
  const seen = new Map();
  const answer = (date) => async () => ({
    status: 200,
    ok: true,
    headers: { get: (name) => ({ 'Last-Modified': 'Sat, 12 Dec 2026 10:00:00 GMT', Date: date })[name] ?? null },
    text: async () => 'v1',
  });
  await fetchIfChanged('/h.xml', seen, answer('Sat, 12 Dec 2026 10:00:00 GMT'));
  assert.equal(seen.get('/h.xml').modified, null);
  await fetchIfChanged('/g.xml', seen, answer('Sat, 12 Dec 2026 10:00:09 GMT'));
  assert.equal(seen.get('/g.xml').modified, 'Sat, 12 Dec 2026 10:00:00 GMT');
});

test('a failed request is an error, not a change', async () => {
  const seen = new Map();
  const failing = async () => ({ status: 404, ok: false, statusText: 'Not Found', headers: { get: () => null } });
  await assert.rejects(fetchIfChanged('/gamedata9.xml', seen, failing), /404/);
  assert.equal(seen.size, 0);
});
