/**
 * For Node programs and tests against a running `tavlen --serve`: the serve door's server-sent
 * events read over fetch, since Node has no EventSource.
 */
import type { EventSourceLike } from "../../native/transport";

type Listener = (event: { data: string }) => void;

/** The server-sent events of the serve door, read over fetch (Node has no EventSource). */
export class FetchEventSource implements EventSourceLike {
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly abort = new AbortController();
  constructor(url: string) {
    void this.read(url).catch(() => {});
  }
  private async read(url: string): Promise<void> {
    const response = await fetch(url, { signal: this.abort.signal });
    const decoder = new TextDecoder();
    let buffer = "";
    for await (const chunk of response.body as unknown as AsyncIterable<Uint8Array>) {
      buffer += decoder.decode(chunk, { stream: true });
      for (let end = buffer.indexOf("\n\n"); end >= 0; end = buffer.indexOf("\n\n")) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let type = "message";
        const data: string[] = [];
        for (const line of block.split("\n")) {
          if (line.startsWith("event:")) type = line.slice(6).trim();
          else if (line.startsWith("data:")) data.push(line.slice(5).replace(/^ /, ""));
        }
        for (const listener of this.listeners.get(type) ?? []) listener({ data: data.join("\n") });
      }
    }
  }
  addEventListener(type: string, listener: Listener): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }
  close(): void {
    this.abort.abort();
  }
}
