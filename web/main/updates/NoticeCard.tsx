// The floating card both notices share: its entrance and exit, its keys, and
// the focus handed back to where it was before it entered the card.
import { AnimatePresence, motion } from "motion/react";
import { X } from "lucide-react";
import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { useReducedMotion } from "../ground/react-hooks.ts";
import { MOTION } from "../../shared/design/motion.ts";

export interface NoticeCardProps {
  open: boolean;
  /** "kd-notice" or "kd-update". */
  cardClass: string;
  /** The element around the card ("qm-update", "qm-support"). */
  className: string;
  region: string;
  title: string;
  closeLabel: string;
  onClose: () => void;
  /** The one solid button; hidden (keeping its place) while it cannot run, and Enter on the card then does nothing. */
  action: NoticeActionProps;
  children: ReactNode;
}

export interface NoticeActionProps {
  label: string;
  run: () => void;
  hidden?: boolean;
  /** The action takes the card away: the focus goes back as on closing. */
  closes?: boolean;
}

/** What a key on the card does: close, press the action, or nothing. */
export function noticeKey(
  event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey"> & { isComposing: boolean },
  onCard: boolean,
  canPress: boolean,
): "close" | "press" | null {
  if (event.isComposing) return null;
  if (event.key === "Escape") return "close";
  if (event.key === "Enter" && onCard && canPress && !event.metaKey && !event.ctrlKey && !event.altKey) return "press";
  return null;
}

export function NoticeCard({ open, cardClass, className, region, title, closeLabel, onClose, action, children }: NoticeCardProps) {
  const reduce = useReducedMotion();
  const card = useRef<HTMLElement | null>(null);
  const before = useRef<Element | null>(null);
  const hidden = { opacity: 0, filter: `blur(${MOTION.blur}px)` };
  const transition = reduce ? { duration: 0 } : { duration: MOTION.duration.fast, ease: MOTION.ease.expo };

  /** Runs a step that may take the card away, then gives the focus back. */
  const thenRestore = (step: () => void) => {
    const previous = before.current;
    before.current = null;
    step();
    if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
  };
  const press = () => {
    if (action.hidden) return;
    if (action.closes) thenRestore(action.run);
    else action.run();
  };

  return (
    <div className={className}>
      <AnimatePresence>
        {open && (
          <motion.section
            ref={card}
            className={cardClass}
            role="region"
            aria-label={region}
            tabIndex={0}
            initial={reduce ? false : hidden}
            animate={{ opacity: 1, filter: "blur(0px)" }}
            exit={reduce ? { opacity: 0, transition: { duration: 0 } } : hidden}
            transition={transition}
            onFocus={(event) => {
              const from = event.relatedTarget;
              if (!(from instanceof Node) || !card.current?.contains(from)) before.current = from;
            }}
            onKeyDown={(event) => {
              const what = noticeKey({ ...event, isComposing: event.nativeEvent.isComposing }, event.target === card.current, !action.hidden);
              if (what === null) return;
              event.preventDefault();
              event.stopPropagation();
              if (what === "close") thenRestore(onClose);
              else press();
            }}
          >
            <div className="qm-notice__head">
              <h2 className="qm-notice__title">{title}</h2>
              <button
                type="button"
                className="kd-iconbtn kd-iconbtn--sm kd-iconbtn--bare"
                aria-label={closeLabel}
                onClick={() => thenRestore(onClose)}
              >
                <X size={14} strokeWidth={1.5} aria-hidden="true" />
              </button>
            </div>
            <div className="qm-notice__foot">
              <div className="qm-notice__body">{children}</div>
              <button
                type="button"
                className="kd-btn kd-btn--sm kd-btn--solid qm-notice__action"
                style={action.hidden ? { visibility: "hidden" } : undefined}
                aria-hidden={action.hidden ? true : undefined}
                tabIndex={action.hidden ? -1 : undefined}
                onClick={press}
              >
                {action.label}
              </button>
            </div>
          </motion.section>
        )}
      </AnimatePresence>
    </div>
  );
}
