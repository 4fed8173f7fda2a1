/**
 * The store's push-to-talk actions over the screen sync manager: one broadcast at a time; a
 * microphone that cannot open becomes `voiceError`; a release while the microphone was still
 * opening stops the broadcast as soon as it has started.
 */
import type { AppState } from "./appStateTypes";

export interface VoiceActions {
  startBroadcast(): Promise<void>;
  stopBroadcast(): Promise<void>;
  clearVoiceError(): void;
}

/** The part of the screen sync manager push-to-talk uses. */
export interface VoiceSync {
  startBroadcast(): Promise<{ stop(): Promise<void> }>;
}

const MIC_BLOCKED = "Microphone access is blocked. Enable it in your system settings.";
const MIC_FAILED = "Couldn't open the microphone.";

export function voiceActions(ctx: {
  set(partial: Partial<AppState>): void;
  get(): AppState;
  screenSync: Partial<VoiceSync>;
}): VoiceActions {
  let running: Promise<{ stop(): Promise<void> } | null> | null = null;
  const stop = async (broadcast: Promise<{ stop(): Promise<void> } | null>) => {
    try {
      await (await broadcast)?.stop();
    } catch {
      // a failed stop leaves nothing to undo
    }
  };
  return {
    async startBroadcast() {
      if (running !== null || ctx.screenSync.startBroadcast === undefined) return;
      ctx.set({ broadcasting: true, voiceError: null });
      const mine = ctx.screenSync.startBroadcast().catch((error: unknown) => {
        const denied = (error as { denied?: unknown } | null)?.denied === true;
        ctx.set({ broadcasting: false, voiceError: denied ? MIC_BLOCKED : MIC_FAILED });
        return null;
      });
      running = mine;
      const broadcast = await mine;
      if (broadcast === null) {
        if (running === mine) running = null;
        return;
      }
      // Let go while the microphone was opening: stop at once.
      if (!ctx.get().broadcasting && running === mine) {
        running = null;
        await stop(mine);
      }
    },
    async stopBroadcast() {
      ctx.set({ broadcasting: false });
      const broadcast = running;
      running = null;
      if (broadcast !== null) await stop(broadcast);
    },
    clearVoiceError: () => ctx.set({ voiceError: null }),
  };
}
