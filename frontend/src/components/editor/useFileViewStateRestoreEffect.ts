// The staged restore of a reopened file's view: zoom as soon as there is a
// recording, the saved segment selected and centred in the transcript once
// (then the selection is the user's: a click or an arrow key moves it), the
// segment scrolled into the waveform once the zoom is laid out, and the
// playhead put at the segment's start once the player is ready. A file
// without a recording settles as soon as its selection is applied.
import { useEffect, useRef, type RefObject } from 'react';
import type { SegmentDto } from '../../ipc/types/project';
import { logDesktopUi } from '../../services/desktopUiLog';
import { resolveRestoreSeekSec } from '../../services/editor/fileViewState';
import {
  cancelScheduledFileViewRestoreClear,
  FILE_VIEW_RESTORE_MAX_RETRIES,
  FILE_VIEW_RESTORE_RETRY_MS,
  markFileViewRestorePlayheadApplied,
  peekFileViewRestoreForFile,
  scheduleClearFileViewRestoreWhenSettled,
  subscribeFileViewRestore,
} from '../../services/editor/fileViewStateBridge';
import { computeTimelineWidthPx } from '../../services/waveform/pxPerSecClamp';
import { computeSelectionFitScrollPx } from '../../services/waveform/pxPerSecFit';
import { revealSegmentAtNextMeasure } from './core/revealSegment';
import { primarySegmentIdx } from './core/selectionField';
import { dispatchTranscriptEditorSelection, getTranscriptEditorView } from './core/transcriptEditorViewHandle';
import { getTranscriptProjectionSnapshot } from './core/transcriptProjection';

export interface FileViewStateRestoreInput {
  fileId: string | null;
  mediaUrl: string | null;
  mediaDurationSec: number;
  layoutPxPerSec: number;
  isReady: boolean;
  segments: readonly SegmentDto[];
  setPxPerSec(px: number): void;
  seek(t: number): Promise<void>;
  selectSegmentAt(idx: number): void;
  suppressPlaybackFollowForSelectionSeek(): void;
  syncDisplayPlayheadAfterSeek(t: number): void;
  revealTimeRange(startSec: number, endSec: number): void;
  tierScrollRef: RefObject<HTMLElement | null>;
}

const ZOOM_MATCH_PX = 0.05;

export function useFileViewStateRestoreEffect(input: FileViewStateRestoreInput): void {
  const inRef = useRef(input);
  inRef.current = input;
  const seekInFlight = useRef(false);
  const wasReady = useRef(false);

  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | null = null;

    const segmentIndex = (uid: string | null) => (uid ? inRef.current.segments.findIndex((s) => s.uid === uid) : -1);

    const selectionStage = () => {
      const I = inRef.current;
      const p = peekFileViewRestoreForFile(I.fileId);
      // Applied once: re-applying while the restore settles would undo the user's clicks.
      if (!p || p.selectionApplied) return;
      const idx = segmentIndex(p.state.selectedSegmentUid);
      if (idx < 0) {
        p.selectionApplied = true;
        return;
      }
      const view = getTranscriptEditorView();
      if (!view || idx >= view.state.doc.lines) {
        if (++p.selectionRetryCount >= FILE_VIEW_RESTORE_MAX_RETRIES) p.selectionApplied = true;
        return;
      }
      const projectionPrimary = getTranscriptProjectionSnapshot().primaryIdx;
      if (primarySegmentIdx(view.state) !== idx || projectionPrimary !== idx) {
        dispatchTranscriptEditorSelection(idx, { scrollIntoView: false });
        I.selectSegmentAt(idx);
        logDesktopUi('INFO', `[fvsr] selection apply file=${p.fileId} idx=${idx}`);
      }
      revealSegmentAtNextMeasure(view, idx, { y: 'center' });
      if (getTranscriptProjectionSnapshot().primaryIdx === idx) p.selectionApplied = true;
      else if (++p.selectionRetryCount >= FILE_VIEW_RESTORE_MAX_RETRIES) p.selectionApplied = true;
    };

    const zoomStage = () => {
      const I = inRef.current;
      const p = peekFileViewRestoreForFile(I.fileId);
      if (!p || p.zoomApplied || p.state.layoutPxPerSec === null) return;
      if (!I.mediaUrl) {
        // No recording (the file's state and its audio arrive together, before the editor shows the selection).
        if (p.selectionApplied) p.zoomApplied = true;
        return;
      }
      p.zoomApplied = true;
      I.setPxPerSec(p.state.layoutPxPerSec);
    };

    const revealStage = () => {
      const I = inRef.current;
      const p = peekFileViewRestoreForFile(I.fileId);
      if (!p || p.scrollApplied || !p.zoomApplied) return;
      if (!I.mediaUrl) {
        p.scrollApplied = true;
        return;
      }
      if (!I.isReady) return;
      const want = p.state.layoutPxPerSec;
      const laidOut = want === null || Math.abs(I.layoutPxPerSec - want) <= ZOOM_MATCH_PX;
      // The layout may cap the zoom for a long recording: after the retries it goes on at the laid-out zoom.
      if (!laidOut && ++p.scrollRetryCount < FILE_VIEW_RESTORE_MAX_RETRIES) return;
      p.zoomLayoutSeen = true;
      const idx = segmentIndex(p.state.selectedSegmentUid);
      const seg = I.segments[idx];
      if (seg) {
        const tier = I.tierScrollRef.current;
        if ((!tier || tier.clientWidth === 0) && ++p.scrollRetryCount < FILE_VIEW_RESTORE_MAX_RETRIES * 2) return;
        if (tier && tier.clientWidth > 0) {
          I.suppressPlaybackFollowForSelectionSeek();
          I.revealTimeRange(Math.min(seg.start_sec, seg.end_sec), Math.max(seg.start_sec, seg.end_sec));
          logDesktopUi('INFO', `[fvsr] viewport reveal file=${p.fileId} idx=${idx}`);
        }
      }
      p.scrollApplied = true;
      scheduleClearFileViewRestoreWhenSettled(p.fileId);
    };

    const seekStage = () => {
      const I = inRef.current;
      const p = peekFileViewRestoreForFile(I.fileId);
      if (!p || p.seekApplied || !p.zoomApplied || seekInFlight.current) return;
      if (!I.mediaUrl) {
        p.seekApplied = true;
        scheduleClearFileViewRestoreWhenSettled(p.fileId);
        return;
      }
      if (!I.isReady) {
        cancelScheduledFileViewRestoreClear();
        return;
      }
      const idx = segmentIndex(p.state.selectedSegmentUid);
      const seg = I.segments[idx];
      const duration = I.mediaDurationSec;
      if (!seg && duration < 0.5 && p.state.playheadSec > 0.5) {
        logDesktopUi('INFO', `[fvsr] seek waits for the duration file=${p.fileId}`);
        return;
      }
      const target = resolveRestoreSeekSec({
        playheadSec: p.state.playheadSec,
        segmentStartSec: seg ? Math.min(seg.start_sec, seg.end_sec) : null,
        durationSec: duration,
      });
      seekInFlight.current = true;
      I.suppressPlaybackFollowForSelectionSeek();
      void I.seek(target).finally(() => {
        seekInFlight.current = false;
        if (peekFileViewRestoreForFile(p.fileId) !== p) return;
        inRef.current.syncDisplayPlayheadAfterSeek(target);
        p.seekApplied = true;
        markFileViewRestorePlayheadApplied();
        logDesktopUi('INFO', `[fvsr] seek apply file=${p.fileId} t=${target.toFixed(2)}`);
        scheduleClearFileViewRestoreWhenSettled(p.fileId);
      });
    };

    const tick = () => {
      const I = inRef.current;
      const p = peekFileViewRestoreForFile(I.fileId);
      if (!p) {
        if (timer !== null) clearInterval(timer);
        timer = null;
        return;
      }
      // The player went away after the seek (a remount): seek again once it is back.
      if (wasReady.current && !I.isReady && p.seekApplied) {
        p.seekApplied = false;
        cancelScheduledFileViewRestoreClear();
      }
      wasReady.current = I.isReady;
      zoomStage();
      selectionStage();
      revealStage();
      seekStage();
    };

    const start = () => {
      if (timer === null && peekFileViewRestoreForFile(inRef.current.fileId)) timer = setInterval(tick, FILE_VIEW_RESTORE_RETRY_MS);
      tick();
    };
    start();
    const unsub = subscribeFileViewRestore(start);
    return () => {
      unsub();
      if (timer !== null) clearInterval(timer);
    };
  }, [input.fileId]);
}

/** The scroll that shows a time range at the current zoom (no zoom change). */
export function revealTimeRangeScrollPx(tier: HTMLElement, durationSec: number, pxPerSec: number, startSec: number, endSec: number): { target: number; timelineWidthPx: number } {
  const timelineWidthPx = computeTimelineWidthPx(durationSec, pxPerSec);
  return { target: computeSelectionFitScrollPx({ viewportWidthPx: tier.clientWidth, timelineWidthPx, durationSec, startSec, endSec }), timelineWidthPx };
}
