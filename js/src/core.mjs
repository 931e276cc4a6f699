// The package's engine, shared by the Node and the browser entries: jobs of
// the WebAssembly module (js/tavo_js_glue.c) driven through bounded rooms,
// and the one-shot, promise and WHATWG stream forms over them.  Everything
// that reads or writes the file format is the library's own code in the
// module; here are only copies into and out of its memory.
//
// Memory: a job holds its object and two rooms of fixed size, whatever the
// input's size, and gives them back to the module's allocator when it ends
// (the sync calls keep one completed job per kind for the next call), so
// the module's memory stays at the largest jobs' size.  The output is
// copied out of the module as it comes; one-shot extraction makes room for
// the size that a file's trailer announces and copies each piece straight
// into it.

const JOB_IN_SIZE = 4 >> 2;
const JOB_IN_POS = 8 >> 2;
const JOB_OUT_POS = 20 >> 2;

// Results of the library (include/tavo/stream.h).
export const constants = Object.freeze({
  TAVO_OK: 0,
  TAVO_STREAM_END: 1,
  TAVO_NO_MEMORY: 8,
  TAVO_BAD_DICTIONARY: 11,
  TAVO_BAD_MODE: 12,
  TAVO_TRUNCATED: 14,
  TAVO_AFTER_END: 20,
  TAVO_NULL_BUFFER: 21,
  TAVO_DST_TOO_SMALL: 22,
  TAVO_BAD_ARGUMENT: 23,
  TAVO_UNKNOWN_FORMAT: 24,
  TAVO_BAD_CHECKSUM: 25,
  TAVO_BAD_SIZE: 26,
  TAVO_DAMAGED: 27,
  TAVO_TRAILING_DATA: 28,
  TAVO_TOO_LATE: 29,
  TAVO_NEEDS_INPUT: 30,
  TAVO_NEEDS_ROOM: 31,
  TAVO_MEMBER_END: 32,
  TAVO_MAX_THREADS: 256,
  TAVO_TRAILER_SIZE: 20,
});
const C = constants;

// A failure of the library: `result` is its number, the message its text.
export class TavoError extends Error {
  constructor(result, message) {
    super(message);
    this.name = 'TavoError';
    this.result = result;
    this.code = 'TAVO_' + result;
  }
}

// Rooms: large enough that a call's fixed cost vanishes against its work,
// small enough to be nothing in a page's memory.  With threads the input
// room feeds every worker a few segments at once.
const READ_IN_ROOM = 256 * 1024;
const READ_OUT_ROOM = 1024 * 1024;
const WRITE_OUT_ROOM = 256 * 1024;
const writeInRoom = (threads) => Math.min(threads, 16) * 1024 * 1024;

// One stream byte gives at most 189 bytes of data (a 518-byte match costs
// at least 22 bits).
const MOST_EXPANSION = 189;

// Input of the async forms is handed to the module in slices of this size,
// with a turn of the event loop between them.
const ASYNC_SLICE = 4 * 1024 * 1024;

function toBytes(data, what) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  throw new TypeError(`${what} must be a Uint8Array, an ArrayBufferView or an ArrayBuffer`);
}

function readOptions(options) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object') throw new TypeError('options must be an object');
  const { ascii = false, dictionary = 4096, checksum = true, threads = 1 } = options;
  if (![1024, 2048, 4096].includes(dictionary)) {
    throw new RangeError('dictionary must be 1024, 2048 or 4096');
  }
  return { ascii: !!ascii, dictionary, checksum: !!checksum, threads: readThreads(threads) };
}

function readThreads(threads) {
  if (!Number.isInteger(threads) || threads < 0 || threads > C.TAVO_MAX_THREADS) {
    throw new RangeError(`threads must be an integer from 0 to ${C.TAVO_MAX_THREADS}`);
  }
  return threads;
}

// Builds the API over a host: { plain, loadThreads(workers), processors(),
// threadsPossible, yieldTurn() }.  plain is a loaded module without
// threads; loadThreads returns a promise of a loaded module with `workers`
// workers; yieldTurn a promise that settles after a turn of the event loop.
export function makeApi(host) {
  const plain = wrapModule(host.plain, 0);
  let threaded = null; // the wrapped module with the most workers so far
  let loading = null;

  function wanted(threads) {
    return threads === 0 ? host.processors() : threads;
  }

  // The module for a count: the threaded one where it has workers enough
  // for more than one thread, else the plain one; the count it can give.
  function moduleFor(threads) {
    const n = wanted(threads);
    if (n > 1 && threaded) return { mod: threaded, threads: Math.min(n, threaded.workers + 1) };
    return { mod: plain, threads: 1 };
  }

  // Makes `threads` threads ready for the calls that follow (the sync ones
  // included).  Resolves to the number of threads that calls will get: 1
  // where threads cannot run (a page without cross-origin isolation).
  async function prepareThreads(threads = 0) {
    const n = Math.min(wanted(readThreads(threads)), C.TAVO_MAX_THREADS);
    if (n <= 1 || !host.threadsPossible) return 1;
    while (!threaded || threaded.workers + 1 < n) {
      if (!loading) {
        loading = host.loadThreads(n - 1).then(
          (mod) => {
            const old = threaded;
            threaded = wrapModule(mod, n - 1);
            if (old) old.retire();
            loading = null;
          },
          (error) => {
            loading = null;
            throw error;
          });
      }
      await loading;
    }
    return Math.min(n, threaded.workers + 1);
  }

  function newWriter(options) {
    const { mod, threads } = moduleFor(options.threads);
    return new Job(mod, 'writer', options, threads);
  }

  function newReader() {
    return new Job(plain, 'reader', null, 1);
  }

  // The one-shot calls take a job that the last such call left (reset for
  // the next file) where its settings match, and leave theirs: creating
  // and clearing the objects costs more than a small input takes.
  function idleWriter(options) {
    const { mod, threads } = moduleFor(options.threads);
    return mod.takeIdle(`writer ${options.ascii} ${options.dictionary} ${options.checksum} ${threads}`) ||
      new Job(mod, 'writer', options, threads);
  }

  function idleReader() {
    return plain.takeIdle('reader') || new Job(plain, 'reader', null, 1);
  }

  // A job that completed goes back for the next call; one that failed is
  // freed.
  function done(job, completed) {
    if (completed) job.w.leaveIdle(job);
    else job.free();
  }

  function runSync(job, input, sink) {
    let completed = false;
    try {
      job.push(input, sink);
      job.finish(sink);
      completed = true;
      return sink.result();
    } finally {
      done(job, completed);
    }
  }

  function compressSync(data, options) {
    const input = toBytes(data, 'data');
    return runSync(idleWriter(readOptions(options)), input, new Collector(-1));
  }

  function decompressSync(data) {
    const input = toBytes(data, 'data');
    return runSync(idleReader(), input, new Collector(plain.announcedSize(input)));
  }

  // The async forms have jobs of their own: calls may overlap.
  async function runAsync(job, input, sink) {
    let completed = false;
    try {
      for (let at = 0; at < input.length; at += ASYNC_SLICE) {
        job.push(input.subarray(at, at + ASYNC_SLICE), sink);
        await host.yieldTurn();
      }
      job.finish(sink);
      completed = true;
      return sink.result();
    } finally {
      done(job, completed);
    }
  }

  async function compress(data, options) {
    const input = toBytes(data, 'data');
    const settings = readOptions(options);
    if (settings.threads !== 1) await prepareThreads(settings.threads);
    return runAsync(newWriter(settings), input, new Collector(-1));
  }

  async function decompress(data) {
    const input = toBytes(data, 'data');
    const announced = plain.announcedSize(input);
    return runAsync(newReader(), input, new Collector(announced));
  }

  // A transformer for a TransformStream or a Node Transform: start(),
  // push(chunk, emit), finish(emit), free().
  function streamEngine(kind, options) {
    const settings = kind === 'writer' ? readOptions(options) : null;
    let job = null;
    return {
      async start() {
        if (settings && settings.threads !== 1) await prepareThreads(settings.threads);
        job = settings ? newWriter(settings) : newReader();
      },
      push(chunk, emit) {
        job.push(toBytes(chunk, 'chunk'), emit);
      },
      finish(emit) {
        job.finish(emit);
        this.free();
      },
      free() {
        if (job) job.free();
        job = null;
      },
    };
  }

  function transformStream(kind, options) {
    const engine = streamEngine(kind, options);
    return {
      start: () => engine.start(),
      transform(chunk, controller) {
        try {
          engine.push(chunk, (piece) => controller.enqueue(piece));
        } catch (error) {
          engine.free();
          throw error;
        }
      },
      flush(controller) {
        try {
          engine.finish((piece) => controller.enqueue(piece));
        } catch (error) {
          engine.free();
          throw error;
        }
      },
      cancel: () => engine.free(),
    };
  }

  class TavoCompressionStream extends TransformStream {
    constructor(options) {
      super(transformStream('writer', options));
    }
  }

  class TavoDecompressionStream extends TransformStream {
    constructor() {
      super(transformStream('reader', null));
    }
  }

  return {
    compressSync, decompressSync, compress, decompress, prepareThreads,
    TavoCompressionStream, TavoDecompressionStream, streamEngine,
    moduleMemory: () => ({ plain: plain.memorySize(), threads: threaded ? threaded.memorySize() : 0 }),
  };
}

// The module's exports with views that follow its memory as it grows.
function wrapModule(mod, workers) {
  const memory = mod.tavoMemory || null;
  const wrapped = {
    mod,
    workers,
    u8: null,
    i32: null,
    messages: new Map(),
    refresh() {
      const buffer = memory ? memory.buffer : mod.HEAPU8.buffer;
      if (!wrapped.u8 || wrapped.u8.buffer !== buffer) {
        wrapped.u8 = new Uint8Array(buffer);
        wrapped.u32 = new Uint32Array(buffer);
        wrapped.i32 = new Int32Array(buffer);
      }
    },
    message(result) {
      let text = wrapped.messages.get(result);
      if (text === undefined) {
        const at = mod._tvjs_message(result);
        wrapped.refresh();
        let end = at;
        while (wrapped.u8[end] !== 0) end++;
        text = new TextDecoder().decode(wrapped.u8.slice(at, end));
        wrapped.messages.set(result, text);
      }
      return text;
    },
    fail(result) {
      return new TavoError(result, wrapped.message(result));
    },
    memorySize() {
      wrapped.refresh();
      return wrapped.u8.buffer.byteLength;
    },
    // Jobs alive on the module: a module that a larger one replaced ends
    // its workers only when its last job is freed, as a stream may still be
    // running on them.
    live: 0,
    retired: false,
    idle: new Map(), // settings -> a completed job, reset
    takeIdle(key) {
      const job = wrapped.idle.get(key);
      if (!job) return null;
      wrapped.idle.delete(key);
      job.reset();
      return job;
    },
    leaveIdle(job) {
      if (wrapped.retired) {
        job.free();
        return;
      }
      // One job per kind: a writer of other settings takes the old one's place.
      for (const [key, other] of wrapped.idle) {
        if (other.kind === job.kind) {
          wrapped.idle.delete(key);
          other.free();
        }
      }
      wrapped.idle.set(job.key, job);
    },
    retire() {
      wrapped.retired = true;
      for (const job of wrapped.idle.values()) job.free();
      wrapped.idle.clear();
      wrapped.release(0);
    },
    // The size a whole file's trailer announces, or -1.  A trailer is only
    // a hint here, and a forged one must not make a small input take a
    // huge room: a size past what the input can expand to is not believed.
    announcedSize(input) {
      if (input.length < C.TAVO_TRAILER_SIZE) return -1;
      const head = Math.min(input.length, 16);
      const at = mod._malloc(head + C.TAVO_TRAILER_SIZE);
      if (!at) return -1;
      try {
        wrapped.refresh();
        wrapped.u8.set(input.subarray(0, head), at);
        wrapped.u8.set(input.subarray(input.length - C.TAVO_TRAILER_SIZE), at + head);
        const announced = mod._tvjs_announced_size(at, head, at + head, C.TAVO_TRAILER_SIZE, input.length);
        return announced <= MOST_EXPANSION * input.length ? announced : -1;
      } finally {
        mod._free(at);
      }
    },
    release(jobs) {
      wrapped.live -= jobs;
      if (wrapped.retired && wrapped.live === 0 && mod.PThread?.terminateAllThreads) {
        mod.PThread.terminateAllThreads();
      }
    },
  };
  wrapped.refresh();
  return wrapped;
}

// Jobs that were dropped without free() (a stream abandoned half way) give
// their memory back when collected.
const abandoned = new FinalizationRegistry(({ wrapped, pointer }) => {
  wrapped.mod._tvjs_job_free(pointer);
  wrapped.release(1);
});

class Job {
  constructor(wrapped, kind, options, threads) {
    const mod = wrapped.mod;
    this.w = wrapped;
    this.kind = kind;
    this.inRoom = kind === 'writer' ? writeInRoom(threads) : READ_IN_ROOM;
    const outRoom = kind === 'writer' ? WRITE_OUT_ROOM : READ_OUT_ROOM;
    const resultAt = mod._malloc(4);
    let pointer;
    try {
      pointer = kind === 'writer'
        ? mod._tvjs_writer_create(options.ascii ? 1 : 0, options.dictionary, options.checksum ? 1 : 0,
          threads, this.inRoom, outRoom, resultAt)
        : mod._tvjs_reader_create(threads, this.inRoom, outRoom, resultAt);
      if (!pointer) {
        wrapped.refresh();
        throw wrapped.fail(wrapped.i32[resultAt >> 2]);
      }
    } finally {
      mod._free(resultAt);
    }
    this.pointer = pointer;
    this.step = kind === 'writer' ? mod._tvjs_write : mod._tvjs_read;
    wrapped.refresh();
    this.inAt = wrapped.u32[pointer >> 2];
    this.outAt = wrapped.u32[(pointer >> 2) + 3];
    this.key = kind === 'writer'
      ? `writer ${options.ascii} ${options.dictionary} ${options.checksum} ${threads}` : 'reader';
    this.ended = false;
    wrapped.live++;
    abandoned.register(this, { wrapped, pointer }, this);
  }

  reset() {
    const result = this.w.mod._tvjs_job_reset(this.pointer);
    if (result !== C.TAVO_OK) throw this.w.fail(result);
    this.ended = false;
  }

  free() {
    if (!this.pointer) return;
    abandoned.unregister(this);
    this.w.mod._tvjs_job_free(this.pointer);
    this.pointer = 0;
    this.w.release(1);
  }

  // Runs steps until the job wants input (or, with end, is complete),
  // handing each piece of output to emit.
  run(end, emit) {
    const w = this.w;
    const word = this.pointer >> 2;
    for (;;) {
      const result = this.step(this.pointer, end ? 1 : 0);
      w.refresh();
      const produced = w.u32[word + JOB_OUT_POS];
      if (produced > 0) {
        emit(w.u8, this.outAt, produced);
        w.u32[word + JOB_OUT_POS] = 0;
      }
      switch (result) {
        case C.TAVO_NEEDS_ROOM:
        case C.TAVO_MEMBER_END:
          continue;
        case C.TAVO_NEEDS_INPUT:
          // With the end given the library always finishes or fails; a
          // stop for input there would loop forever, so it is a failure.
          if (end) throw w.fail(result);
          return;
        case C.TAVO_STREAM_END:
          this.ended = true;
          return;
        default:
          throw w.fail(result);
      }
    }
  }

  push(input, sink) {
    if (!this.pointer || this.ended) throw new TavoError(C.TAVO_AFTER_END, this.w.message(C.TAVO_AFTER_END));
    const emit = emitterOf(sink);
    const w = this.w;
    const word = this.pointer >> 2;
    for (let at = 0; at < input.length;) {
      const count = Math.min(this.inRoom, input.length - at);
      w.refresh();
      w.u8.set(input.subarray(at, at + count), this.inAt);
      w.u32[word + JOB_IN_SIZE] = count;
      w.u32[word + JOB_IN_POS] = 0;
      at += count;
      this.run(false, emit);
    }
  }

  finish(sink) {
    if (!this.pointer || this.ended) throw new TavoError(C.TAVO_AFTER_END, this.w.message(C.TAVO_AFTER_END));
    const emit = emitterOf(sink);
    const w = this.w;
    const word = this.pointer >> 2;
    w.refresh();
    w.u32[word + JOB_IN_SIZE] = 0;
    w.u32[word + JOB_IN_POS] = 0;
    this.run(true, emit);
  }
}

// A piece of output goes to a stream as a copy of its own; a collector
// copies it where it belongs.
function emitterOf(sink) {
  if (typeof sink !== 'function') return sink.emit;
  return (heap, at, count) => sink(heap.slice(at, at + count));
}

// Output gathered for a one-shot call: straight into the room of the
// announced size while it holds, else in pieces joined at the end.
class Collector {
  constructor(announced) {
    this.whole = announced >= 0 && announced <= 0x7fffffff ? new Uint8Array(announced) : null;
    this.filled = 0;
    this.pieces = [];
    this.size = 0;
    this.emit = (heap, at, count) => {
      if (this.whole && this.filled + count <= this.whole.length) {
        this.whole.set(heap.subarray(at, at + count), this.filled);
        this.filled += count;
        return;
      }
      if (this.whole) {
        // More than announced (files joined): the rest in pieces.
        this.pieces.push(this.whole.subarray(0, this.filled));
        this.size = this.filled;
        this.whole = null;
      }
      this.pieces.push(heap.slice(at, at + count));
      this.size += count;
    };
  }

  result() {
    if (this.whole) return this.filled === this.whole.length ? this.whole : this.whole.slice(0, this.filled);
    if (this.pieces.length === 1) return this.pieces[0];
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const piece of this.pieces) {
      out.set(piece, at);
      at += piece.length;
    }
    return out;
  }
}
