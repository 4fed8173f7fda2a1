/**
 * The binary frames the page exchanges with the host; every number is unsigned 32-bit little-endian.
 *
 * Request: the meta's JSON length, the meta as UTF-8 JSON, then the parts back to back.
 * `load_yjs_state` reply: snapshot flag (1 byte), snapshot length, the snapshot, update count, each
 * update length-prefixed, then optionally the confirmed replica (length, or 0xFFFFFFFF for none) and
 * optionally the pending replica and its file hash, each length-prefixed.
 * `list_yjs_state_vectors` reply: count, then per row a length-prefixed doc id and state vector.
 * `picture_read_many` reply: count, then per picture a kind byte (1: its bytes, 0: the host's
 * refusal as UTF-8 text) and the length-prefixed bytes or text.
 *
 * The readers trust the host: they read what is there and do not check lengths. The byte arrays
 * they return are views into the reply's buffer.
 */

const NO_REPLICA = 0xffffffff;

/** One byte array: the meta's length, the meta as JSON, and the parts back to back. */
export function encodeBinaryRequest(meta: unknown, ...parts: Uint8Array[]): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(meta));
  let size = 4 + json.length;
  for (const part of parts) size += part.length;
  const out = new Uint8Array(size);
  new DataView(out.buffer).setUint32(0, json.length, true);
  out.set(json, 4);
  let at = 4 + json.length;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export interface PendingReplica {
  state: Uint8Array;
  fileHash: string;
}

/** A part of a note's stored state that can be asked alone. */
export type YjsStateParts = "history" | "replica";

export interface LoadedYjsState {
  snapshot: Uint8Array | null;
  updates: Uint8Array[];
  updateCount: number;
  diskReplica: Uint8Array | null;
  diskReplicaPending: PendingReplica | null;
}

export interface StateVectorRow {
  docId: string;
  stateVector: Uint8Array;
}

class Reader {
  private at = 0;
  private readonly view: DataView;
  constructor(private readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  get left(): number {
    return this.bytes.length - this.at;
  }
  byte(): number {
    return this.view.getUint8(this.at++);
  }
  u32(): number {
    const value = this.view.getUint32(this.at, true);
    this.at += 4;
    return value;
  }
  take(length: number): Uint8Array {
    const part = this.bytes.subarray(this.at, this.at + length);
    this.at += length;
    return part;
  }
  chunk(): Uint8Array {
    return this.take(this.u32());
  }
}

/** Reads the reply of `load_yjs_state`. */
export function decodeYjsState(reply: Uint8Array): LoadedYjsState {
  const r = new Reader(reply);
  const hasSnapshot = r.byte() === 1;
  const snapshotLength = r.u32();
  const snapshotBytes = r.take(snapshotLength);
  const snapshot = hasSnapshot ? snapshotBytes : null;
  const updateCount = r.u32();
  const updates: Uint8Array[] = [];
  for (let i = 0; i < updateCount; i++) updates.push(r.chunk());
  let diskReplica: Uint8Array | null = null;
  let diskReplicaPending: PendingReplica | null = null;
  if (r.left > 0) {
    const length = r.u32();
    if (length !== NO_REPLICA) diskReplica = r.take(length);
  }
  if (r.left > 0) {
    const state = r.chunk();
    const fileHash = new TextDecoder().decode(r.chunk());
    diskReplicaPending = { state, fileHash };
  }
  return { snapshot, updates, updateCount, diskReplica, diskReplicaPending };
}

/** Reads the reply of `list_yjs_state_vectors`. */
export function decodeStateVectorList(reply: Uint8Array): StateVectorRow[] {
  const r = new Reader(reply);
  const count = r.u32();
  const rows: StateVectorRow[] = [];
  const text = new TextDecoder();
  for (let i = 0; i < count; i++) {
    const docId = text.decode(r.chunk());
    rows.push({ docId, stateVector: r.chunk() });
  }
  return rows;
}

/** Reads the reply of `picture_read_many`: each picture's bytes, or the host's refusal text. */
export function decodePictureList(reply: Uint8Array): (Uint8Array | string)[] {
  const r = new Reader(reply);
  const count = r.u32();
  const pictures: (Uint8Array | string)[] = [];
  const text = new TextDecoder();
  for (let i = 0; i < count; i++) {
    const isBytes = r.byte() === 1;
    const part = r.chunk();
    pictures.push(isBytes ? part : text.decode(part));
  }
  return pictures;
}
