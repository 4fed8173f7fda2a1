import { useTurnOnSync } from "./useTurnOnSync";
import { BusyButton, ErrorLine } from "./widgets";

/**
 * The rejoin buttons of a channel kept here that may rejoin its workspace's copy: "Turn on sync
 * again" when this computer recorded the copy it left, else "Review and rejoin…", which goes to
 * General. A failed turn-on shows its message below.
 */
export function RejoinButtons(props: { recorded: boolean; toGeneral(): void }) {
  const sync = useTurnOnSync();
  return (
    <>
      {props.recorded ? (
        <BusyButton primary action={() => sync.turnOn(true)}>
          Turn on sync again
        </BusyButton>
      ) : (
        <button type="button" onClick={props.toGeneral}>
          Review and rejoin…
        </button>
      )}
      <ErrorLine text={sync.error} />
    </>
  );
}
