// The family support notice, shown by its display rule.
import type { Backend } from "../../shared/backend/backend.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { NoticeCard } from "./NoticeCard.tsx";
import { dismissSupport, isSupportNoticeShown, openSupport, SupportNoticeStore } from "./support-store.ts";

export function SupportNotice({ backend }: { backend: Promise<Backend> }) {
  const t = useTranslate();
  const shown = useStore(SupportNoticeStore, isSupportNoticeShown);
  const dismiss = () => void backend.then(dismissSupport);
  return (
    <div className="qm-support-slot">
      <NoticeCard
        open={shown}
        cardClass="kd-notice"
        className="qm-support"
        region={t("support.title")}
        title={t("support.title")}
        closeLabel={t("support.close")}
        onClose={dismiss}
        action={{
          label: t("support.support"),
          closes: true,
          run: () => {
            void backend.then(openSupport);
            dismiss();
          },
        }}
      >
        <p className="qm-notice__text">{t("support.text")}</p>
      </NoticeCard>
    </div>
  );
}
