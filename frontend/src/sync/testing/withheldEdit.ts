// A teammate's edit that lands on the stand-in while its frame to the one computer on the channel
// is held back, as an edit still on its way; and the frame that brings it later.
import type { Channel } from "./channelSocketFixture";

interface ServerSide {
  channels: { sockets: Set<{ vaultId: string | null }>; broadcast(vaultId: string, frame: Uint8Array): void };
  docs: {
    setText(docId: string, text: string, field: string, origin: unknown): void;
    encode(docId: string): Uint8Array;
  };
}

/** The channel socket's document frame: [u16 BE docId length][docId UTF-8][Yjs update]. */
function docFrame(docId: string, update: Uint8Array): Uint8Array {
  const id = new TextEncoder().encode(docId);
  const frame = new Uint8Array(2 + id.length + update.length);
  new DataView(frame.buffer).setUint16(0, id.length);
  frame.set(id, 2);
  frame.set(update, 2 + id.length);
  return frame;
}

/** Sets the note's text on the server, its frame withheld from the channel's one socket. */
export function editWithheld(ch: Channel, docId: string, text: string): void {
  const server = ch.standin as unknown as ServerSide;
  const sockets = [...server.channels.sockets].filter((s) => s.vaultId === ch.vaultId);
  if (sockets.length !== 1) throw new Error(`expected one socket on the channel, found ${sockets.length}`);
  server.docs.setText(docId, text, "content", sockets[0]);
}

/** Sends the note's whole state from the server down the channel: the withheld edit arrives. */
export function deliverWithheld(ch: Channel, docId: string): void {
  const server = ch.standin as unknown as ServerSide;
  server.channels.broadcast(ch.vaultId, docFrame(docId, server.docs.encode(docId)));
}
