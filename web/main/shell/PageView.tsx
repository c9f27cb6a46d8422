// The view area: the note page keyed by its note, or the settings page. A
// leaving page fades and rises 4 px; quick switches and reduced motion cut.
import { AnimatePresence, motion, type TargetAndTransition, type Variants } from "motion/react";
import { createContext, useContext, useEffect, useRef, type ReactNode } from "react";
import { useReducedMotion, useStore } from "../ground/react-hooks.ts";
import { MOTION } from "../../shared/design/motion.ts";
import { NavigationStore } from "../ground/navigation.ts";

/** Tells the entering page whether the switch was immediate, so it skips its own entrance too. */
export const PageSwitchContext = createContext<{ immediate: boolean }>({ immediate: true });

export function usePageSwitch(): { immediate: boolean } {
  return useContext(PageSwitchContext);
}

export const QUICK_SWITCH_MS = 150;

// The leaving page reads the exit of the switch that removes it, not of the one that showed it.
const PAGE_VARIANTS: Variants = { leave: (exit: TargetAndTransition) => exit };

export interface PageSlots {
  /** The note page for the note view; until it exists an empty page stands in. */
  note?: (props: { noteKey: number; notePath: string | null }) => ReactNode;
  settings?: () => ReactNode;
}

function EmptyNotePage({ noteKey, notePath }: { noteKey: number; notePath: string | null }) {
  return <div className="qm-page" data-note-key={noteKey} data-note-path={notePath ?? undefined} />;
}

function EmptySettingsPage() {
  return <div className="qm-page qm-settings" />;
}

export function PageView({ slots = {} }: { slots?: PageSlots }) {
  const view = useStore(NavigationStore, (state) => state.view);
  const noteKey = useStore(NavigationStore, (state) => state.noteKey);
  const notePath = useStore(NavigationStore, (state) => state.notePath);
  const reduce = useReducedMotion();
  const scroller = useRef<HTMLDivElement | null>(null);
  const key = view === "note" ? `note:${noteKey}` : "settings";
  const lastKey = useRef(key);
  const lastSwitch = useRef(-Infinity);
  const immediate = useRef(true);
  if (lastKey.current !== key) {
    const now = performance.now();
    immediate.current = reduce || now - lastSwitch.current < QUICK_SWITCH_MS;
    lastSwitch.current = now;
    lastKey.current = key;
  }

  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [key]);

  const NotePage = slots.note ?? EmptyNotePage;
  const SettingsPage = slots.settings ?? EmptySettingsPage;
  const exit: TargetAndTransition = immediate.current
    ? { opacity: 0, transition: { duration: 0 } }
    : { opacity: 0, y: -MOTION.shift.sm, transition: { duration: MOTION.duration.base, ease: MOTION.ease.out } };
  return (
    <div ref={scroller} className="qm-view">
      <PageSwitchContext.Provider value={{ immediate: immediate.current }}>
        <AnimatePresence mode="popLayout" initial={false} custom={exit}>
          <motion.div key={key} className="qm-view__page" variants={PAGE_VARIANTS} exit="leave" custom={exit}>
            {view === "note" ? <NotePage noteKey={noteKey} notePath={notePath} /> : <SettingsPage />}
          </motion.div>
        </AnimatePresence>
      </PageSwitchContext.Provider>
    </div>
  );
}
