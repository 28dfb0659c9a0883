// Which stage the user is in (paused, learning the baseline, waiting for activity,
// an early estimate, or ready) and the texts that explain it. Pure: the dashboard
// and the tray popover's Today card both derive their view from it.

export type ReadinessKind =
  'permissionPaused' | 'baselineBuilding' | 'noActiveMinutes' | 'lowConfidence' | 'readyWithData'

export type ReadinessAction = 'openDataInspector'

export interface PathAnswer {
  question: string
  answer: string
}

export interface PathToValue {
  eyebrow: string
  title: string
  body: string
  answersTitle: string
  answers: PathAnswer[]
  unlockTitle: string
  unlockBody: string
  actionLabel?: string
  action?: ReadinessAction
}

export interface Readiness {
  kind: ReadinessKind
  timelineCopy: string
  pathToValue?: PathToValue
}

export interface ReadinessInput {
  locked: boolean
  paused: boolean
  pauseReason?: 'permission' | 'tracking' | null
  dayNum: number
  timelinePointCount: number
  lowConfidence: boolean
  /** Known to some callers; the locked flag already carries it, so the rule ignores it. */
  hasBaseline?: boolean
}

/** Days of baseline learning before the gauge may unlock. */
export const BASELINE_DAYS = 14

const ANSWERS_TITLE = 'You can answer now'

const ACTIVE_COPY = 'Brimcast shows your cognitive load from your work rhythm.'

function trackingPaused(): Readiness {
  return {
    kind: 'permissionPaused',
    timelineCopy: 'The timeline will stop updating while tracking is paused.',
    pathToValue: {
      eyebrow: 'Path to value',
      title: 'Resume capture when you want the baseline to keep learning.',
      body: 'Paused means Brimcast is not adding new timing summaries. Your local data stays in place.',
      answersTitle: ANSWERS_TITLE,
      answers: [
        {
          question: 'Why did the dashboard stop changing?',
          answer: 'Capture is paused, so no new timing summaries are being added.',
        },
        {
          question: 'Will my previous baseline disappear?',
          answer: 'No. Local summaries stay in place until capture resumes.',
        },
      ],
      unlockTitle: 'After resume',
      unlockBody:
        'Brimcast keeps comparing correction rate, typing rhythm, and speed against your personal baseline.',
    },
  }
}

function permissionPaused(): Readiness {
  return {
    kind: 'permissionPaused',
    timelineCopy: 'The timeline is paused until Brimcast can read private timing patterns again.',
    pathToValue: {
      eyebrow: 'Path to value',
      title: 'Restore timing access before Brimcast can learn.',
      body: 'Accessibility lets Brimcast receive timing events in the background. It still never stores what you type.',
      answersTitle: ANSWERS_TITLE,
      answers: [
        {
          question: 'Why is the dashboard blocked?',
          answer: 'Brimcast cannot receive private keyboard timing events.',
        },
        {
          question: 'What is still private?',
          answer: 'Typed content, screenshots, app names, window titles, and URLs are not stored.',
        },
      ],
      unlockTitle: 'After access returns',
      unlockBody:
        'The baseline resumes, then the dashboard can show load, correction-rate movement, rhythm, and speed.',
    },
  }
}

function baselineBuilding(dayNum: number): Readiness {
  const n = Math.min(BASELINE_DAYS, Math.max(1, Number.isFinite(dayNum) ? Math.floor(dayNum) : 1))
  return {
    kind: 'baselineBuilding',
    timelineCopy:
      'Once your baseline is ready, this area compares correction rate, typing rhythm, and typing speed against your usual rhythm.',
    pathToValue: {
      eyebrow: `Day ${n} of ${BASELINE_DAYS} · timing only`,
      title: 'Your first value is a personal baseline.',
      body: 'Brimcast is collecting private timing summaries so future load estimates can compare against your own normal.',
      answersTitle: ANSWERS_TITLE,
      answers: [
        {
          question: 'Is Brimcast learning?',
          answer: 'Yes. The baseline is filling from passive timing summaries.',
        },
        {
          question: 'What is being stored?',
          answer: 'Only minute-level timing aggregates, not the content of what you type.',
        },
        {
          question: 'Why wait?',
          answer:
            'A baseline separates your normal rhythm from unusual correction-rate, rhythm, or speed changes.',
        },
      ],
      unlockTitle: 'What full data unlocks',
      unlockBody:
        'A 0-3 cognitive-load estimate, Low/Medium/High context, and which timing driver changed it: correction rate, typing rhythm, or speed.',
      actionLabel: 'View what is stored',
      action: 'openDataInspector',
    },
  }
}

function noActiveMinutes(): Readiness {
  return {
    kind: 'noActiveMinutes',
    timelineCopy: 'The timeline starts filling after this range has active keyboard minutes.',
    pathToValue: {
      eyebrow: 'No active minutes',
      title: 'The baseline is ready; this range just needs activity.',
      body: 'Use your keyboard normally for a few minutes and Brimcast will add this range to your comparison.',
      answersTitle: ANSWERS_TITLE,
      answers: [
        {
          question: 'Why is this range empty?',
          answer: 'There are no active keyboard minutes for the selected range yet.',
        },
        {
          question: 'What changes after I type?',
          answer: 'The estimate appears once this range has enough timing evidence.',
        },
      ],
      unlockTitle: 'What will appear',
      unlockBody:
        'Load for this range plus which timing signals moved: correction rate, typing rhythm, and speed.',
      actionLabel: 'View stored timing',
      action: 'openDataInspector',
    },
  }
}

function lowConfidence(): Readiness {
  return {
    kind: 'lowConfidence',
    timelineCopy: ACTIVE_COPY,
    pathToValue: {
      eyebrow: 'Early estimate',
      title: 'There is a signal, but the evidence is still thin.',
      body: 'Treat the gauge as a cautious comparison while Brimcast gathers more of your usual rhythm.',
      answersTitle: ANSWERS_TITLE,
      answers: [
        {
          question: 'Is load moving up or down?',
          answer: 'Yes, directionally, but the confidence is still limited.',
        },
        {
          question: 'Which signal is moving it?',
          answer:
            'The driver timelines show correction rate, rhythm, and speed against your baseline.',
        },
        {
          question: 'Why be cautious?',
          answer: 'More active minutes help separate a real pattern from a thin sample.',
        },
      ],
      unlockTitle: 'As evidence grows',
      unlockBody:
        'The same questions become easier to trust: how high load is, what changed, and whether it persisted.',
      actionLabel: 'View stored timing',
      action: 'openDataInspector',
    },
  }
}

/** First match wins: paused, locked, no points, low confidence, else ready. */
export function buildReadiness(input: ReadinessInput): Readiness {
  if (input.paused) return input.pauseReason === 'tracking' ? trackingPaused() : permissionPaused()
  if (input.locked) return baselineBuilding(input.dayNum)
  if (input.timelinePointCount === 0) return noActiveMinutes()
  if (input.lowConfidence) return lowConfidence()
  return { kind: 'readyWithData', timelineCopy: ACTIVE_COPY }
}

/** Confidence below this marks an estimate as early. */
export const LOW_CONFIDENCE_BELOW = 0.65

export function hasLowConfidence(points: readonly { confidence?: unknown }[]): boolean {
  return points.some(
    (p) =>
      typeof p.confidence === 'number' &&
      Number.isFinite(p.confidence) &&
      p.confidence < LOW_CONFIDENCE_BELOW,
  )
}
