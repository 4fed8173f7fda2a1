/** The vault key of the channel open in the foreground: set by the application store, read by filters. */
let current: string | null = null;

export function setCurrentVaultKey(key: string | null | undefined): void {
  current = key ?? null;
}

export function currentVaultKey(): string | null {
  return current;
}
