/** "Change…": picks the folder new channels' folders go in, starting from the one chosen before. */
export function ChangeParent({
  parent,
  pick,
  onPicked,
}: {
  parent: string | null;
  pick(start?: string): Promise<string | null>;
  onPicked(path: string): void;
}) {
  return (
    <button
      type="button"
      className="link"
      onClick={async () => {
        const picked = await pick(parent ?? undefined).catch(() => null);
        if (picked) onPicked(picked);
      }}
    >
      Change…
    </button>
  );
}
