// Types of the tavocompress package.  Every function takes a Uint8Array (or
// any ArrayBufferView or ArrayBuffer) and gives a Uint8Array.

/** Options of compression. */
export interface CompressOptions {
  /** Literals in the fixed code that favours text (header literal mode 1). Default false. */
  ascii?: boolean;
  /** Dictionary size: 1024, 2048 or 4096 (default). */
  dictionary?: 1024 | 2048 | 4096;
  /** true (default): tavo's file, each stream followed by its 20-byte trailer
   *  (size and XXH64).  false: the bare stream, as the C library writes it. */
  checksum?: boolean;
  /** Threads sharing the compression of one input: 1 (default) to 256, 0 for
   *  every processor.  The bytes are the same for every count.  Where
   *  threads cannot run (a page without cross-origin isolation), one. */
  threads?: number;
}

/** A failure of the library: a damaged, cut or foreign input, bytes after
 *  the last member, a bad argument. */
export class TavoError extends Error {
  /** The library's result number (include/tavo/stream.h). */
  readonly result: number;
  /** 'TAVO_' followed by the number. */
  readonly code: string;
  readonly name: 'TavoError';
}

/** Compresses data in one call, in bounded module memory. */
export function compressSync(data: ArrayBufferView | ArrayBuffer, options?: CompressOptions): Uint8Array;
/** Extracts a file (every member in turn, each trailer checked) or bare streams. */
export function decompressSync(data: ArrayBufferView | ArrayBuffer): Uint8Array;
/** compressSync in slices with turns of the event loop between them; makes
 *  the threads ready first. */
export function compress(data: ArrayBufferView | ArrayBuffer, options?: CompressOptions): Promise<Uint8Array>;
export function decompress(data: ArrayBufferView | ArrayBuffer): Promise<Uint8Array>;

/** Starts the workers for `threads` threads (0: every processor), so that
 *  the sync calls can use them too.  Resolves to the number calls will get
 *  (1 where threads cannot run).  The async forms call it themselves. */
export function prepareThreads(threads?: number): Promise<number>;

/** Bytes of the WebAssembly modules' memory (the plain one, and the one with
 *  threads once loaded), for watching that a long-running page stays flat. */
export function moduleMemory(): { plain: number; threads: number };

/** Node only: a Transform stream (Buffer or Uint8Array chunks in, Buffers out). */
export function createCompress(options?: CompressOptions): import('node:stream').Transform;
export function createDecompress(): import('node:stream').Transform;

/** WHATWG streams, as CompressionStream and DecompressionStream. */
export class TavoCompressionStream extends TransformStream<BufferSource, Uint8Array> {
  constructor(options?: CompressOptions);
}
export class TavoDecompressionStream extends TransformStream<BufferSource, Uint8Array> {
  constructor();
}

/** The library's result numbers and limits. */
export const constants: Readonly<{
  TAVO_OK: 0; TAVO_STREAM_END: 1; TAVO_NO_MEMORY: 8; TAVO_BAD_DICTIONARY: 11; TAVO_BAD_MODE: 12;
  TAVO_TRUNCATED: 14; TAVO_AFTER_END: 20; TAVO_NULL_BUFFER: 21; TAVO_DST_TOO_SMALL: 22;
  TAVO_BAD_ARGUMENT: 23; TAVO_UNKNOWN_FORMAT: 24; TAVO_BAD_CHECKSUM: 25; TAVO_BAD_SIZE: 26;
  TAVO_DAMAGED: 27; TAVO_TRAILING_DATA: 28; TAVO_TOO_LATE: 29; TAVO_NEEDS_INPUT: 30;
  TAVO_NEEDS_ROOM: 31; TAVO_MEMBER_END: 32; TAVO_MAX_THREADS: 256; TAVO_TRAILER_SIZE: 20;
}>;
