/**
 * The capture processor, run in the audio worklet as "context-recorder": it collects the samples
 * of its first input channel into 40 ms batches at the hardware rate and posts a copy of each full
 * batch, one message per batch instead of one per render quantum. On "stop" it posts its partial
 * batch (when any), then "stopped", and ends.
 */
import { batchSamples } from "./voicePcm";

declare const sampleRate: number;
declare function registerProcessor(name: string, processor: new () => WorkletProcessor): void;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
interface WorkletProcessor {
  process(inputs: Float32Array[][]): boolean;
}

class RecorderProcessor extends AudioWorkletProcessor implements WorkletProcessor {
  private readonly batch = new Float32Array(batchSamples(sampleRate));
  private filled = 0;
  private stopped = false;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => {
      if (event.data !== "stop" || this.stopped) return;
      this.stopped = true;
      if (this.filled > 0) this.port.postMessage(this.batch.slice(0, this.filled));
      this.filled = 0;
      this.port.postMessage("stopped");
    };
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.stopped) return false;
    const channel = inputs[0]?.[0];
    if (channel === undefined) return true;
    let at = 0;
    while (at < channel.length) {
      const take = Math.min(channel.length - at, this.batch.length - this.filled);
      this.batch.set(channel.subarray(at, at + take), this.filled);
      this.filled += take;
      at += take;
      if (this.filled === this.batch.length) {
        this.port.postMessage(this.batch.slice());
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor("context-recorder", RecorderProcessor);
