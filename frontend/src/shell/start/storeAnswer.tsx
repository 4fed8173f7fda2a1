import { useState } from "react";
import { failureText } from "./startTexts";

/** A dialog's answer in flight: `busy` while a store action runs, and its failure's text. */
export interface StoreAnswer {
  busy: boolean;
  error: string | null;
  /** Runs `action`, disabling the dialog's buttons meanwhile; a thrown error becomes `error`. */
  run(action: () => unknown): Promise<void>;
  /** Forgets the last failure, when the dialog moves to another question. */
  clear(): void;
}

export function useStoreAnswer(): StoreAnswer {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (action: () => unknown) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run, clear: () => setError(null) };
}
