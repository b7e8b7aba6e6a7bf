// Real client libraries of the standard APIs against a running
// parlavent-services: PARLAVENT_SERVICE_URL, PARLAVENT_SERVICE_KEY (never on
// the command line) and PARLAVENT_TEST_FLAC name the service and the
// recording. One line per check; exits 1 when any failed.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import OpenAI from 'openai';

const require = createRequire(import.meta.url);
const url = process.env.PARLAVENT_SERVICE_URL;
const key = process.env.PARLAVENT_SERVICE_KEY;
const flac = process.env.PARLAVENT_TEST_FLAC;
let failed = 0;

async function check(name, body) {
  try {
    console.log(`ok ${name}: ${await body()}`);
  } catch (e) {
    failed++;
    console.log(`FAILED ${name}: ${e && e.stack ? e.stack : e}`);
  }
}

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

function plausible(times, duration, what) {
  let previous = 0;
  for (const [start, end] of times) {
    expect(start >= previous && start <= end && end <= duration + 0.01,
           `${what} times out of order or past the recording: ` +
               JSON.stringify(times));
    previous = start;
  }
}

const openai = new OpenAI({ apiKey: key, baseURL: `${url}/v1`, maxRetries: 0 });

await check('openai models.list', async () => {
  const ids = [];
  for await (const model of openai.models.list()) ids.push(model.id);
  expect(ids.includes('whisper-1') && ids.includes('tts-1'), ids.join());
  return ids.join(', ');
});

await check('openai transcriptions verbose_json', async () => {
  const answer = await openai.audio.transcriptions.create({
    file: fs.createReadStream(flac),
    model: 'whisper-1',
    language: 'en',
    response_format: 'verbose_json',
    timestamp_granularities: ['word', 'segment'],
  });
  expect(answer.text === 'hello this is a short test of the speech service',
         answer.text);
  expect(answer.segments.length > 0 && answer.words.length === 10,
         JSON.stringify(answer));
  plausible(answer.segments.map((s) => [s.start, s.end]), answer.duration,
            'segment');
  plausible(answer.words.map((w) => [w.start, w.end]), answer.duration, 'word');
  return `"${answer.text}", ${answer.segments.length} segment(s), ` +
         `${answer.words.length} words, ${answer.duration} s`;
});

await check('openai transcriptions srt', async () => {
  const srt = await openai.audio.transcriptions.create({
    file: fs.createReadStream(flac), model: 'whisper-1', response_format: 'srt',
  });
  expect(/^1\n\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}\n/.test(srt), srt);
  return JSON.stringify(srt.split('\n').slice(0, 2));
});

await check('openai transcriptions wrong key', async () => {
  const bad = new OpenAI({ apiKey: key + 'x', baseURL: `${url}/v1`,
                           maxRetries: 0 });
  try {
    await bad.audio.transcriptions.create({
      file: fs.createReadStream(flac), model: 'whisper-1' });
  } catch (e) {
    expect(e.status === 401, `status ${e.status}`);
    return `${e.constructor.name} ${e.status}: ${e.message}`;
  }
  throw new Error('a wrong key was accepted');
});

await check('openai speech mp3 and wav', async () => {
  const sizes = [];
  for (const format of ['mp3', 'wav']) {
    const res = await openai.audio.speech.create({
      model: 'tts-1', voice: 'alloy', input: 'Hola, mundo',
      response_format: format });
    const bytes = Buffer.from(await res.arrayBuffer());
    expect(bytes.length > 1000, `${format}: ${bytes.length} bytes`);
    if (format === 'wav') expect(bytes.subarray(0, 4).toString() === 'RIFF', 'not RIFF');
    sizes.push(`${format} ${bytes.length} bytes`);
  }
  return sizes.join(', ');
});

await check('libretranslate npm translate()', async () => {
  const { translate } = require('libretranslate');
  // The package sends the key as "apiKey"; LibreTranslate reads "api_key",
  // so a server that needs a key refuses it, and translate() gives nothing.
  const text = await translate({ query: 'Hello, world', source: 'en',
                                 target: 'es', apiurl: url, apiKey: key });
  expect(text === undefined, `the key was taken under another name: ${text}`);
  return 'refused (the package names the key "apiKey", not "api_key")';
});

await check('libretranslate documented request', async () => {
  const res = await fetch(`${url}/translate`, {
    method: 'POST',
    body: JSON.stringify({ q: 'Hello, world', source: 'auto', target: 'es',
                           format: 'text', api_key: key }),
    headers: { 'Content-Type': 'application/json' },
  });
  const answer = await res.json();
  expect(res.status === 200 && answer.translatedText === 'Hola, mundo',
         JSON.stringify(answer));
  return JSON.stringify(answer);
});

const { BasicAuthenticator } = require('ibm-watson/auth');
const SpeechToTextV1 = require('ibm-watson/speech-to-text/v1');
const TextToSpeechV1 = require('ibm-watson/text-to-speech/v1');
const authenticator = new BasicAuthenticator({ username: 'apikey', password: key });

await check('ibm-watson speech-to-text listModels', async () => {
  const stt = new SpeechToTextV1({ authenticator, serviceUrl: url });
  const { result } = await stt.listModels();
  const names = result.models.map((m) => m.name);
  expect(names.includes('en-US_BroadbandModel'), names.join());
  return names.join(', ');
});

await check('ibm-watson speech-to-text recognize timestamps', async () => {
  const stt = new SpeechToTextV1({ authenticator, serviceUrl: url });
  const { result } = await stt.recognize({
    audio: fs.createReadStream(flac), contentType: 'audio/flac',
    timestamps: true });
  const best = result.results[0].alternatives[0];
  expect(best.timestamps.length === 10, JSON.stringify(best));
  plausible(best.timestamps.map((t) => [t[1], t[2]]), 3.745, 'word');
  return `"${best.transcript}", ${JSON.stringify(best.timestamps[0])}...`;
});

await check('ibm-watson text-to-speech listVoices and synthesize', async () => {
  const tts = new TextToSpeechV1({ authenticator, serviceUrl: url });
  const { result } = await tts.listVoices();
  const names = result.voices.map((v) => v.name);
  expect(names.includes('es-ES_EnriqueV3Voice'), names.join());
  const audio = await tts.synthesize({ text: 'Hola, mundo',
                                       voice: 'es-ES_EnriqueV3Voice',
                                       accept: 'audio/mp3' });
  const chunks = [];
  for await (const chunk of audio.result) chunks.push(chunk);
  const bytes = Buffer.concat(chunks).length;
  expect(bytes > 1000, `${bytes} bytes`);
  return `${names.join(', ')}; ${bytes} bytes of MP3`;
});

process.exit(failed > 0 ? 1 : 0);
