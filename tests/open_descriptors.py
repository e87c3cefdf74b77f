"""What this process has open, in a form that two moments can be compared in.

The resident reader launcher offers one spare reader at a time, and once the
caller has taken the spare's offer it holds four of the spare's descriptors
(its link socket, status pipe, inbox and outbox) until the next read. Whether
it has taken the offer when a read ends depends on how quickly the read went,
and the numbers the four get differ from read to read. So descriptors are
counted by what they are, and the spare's four are left out when present: a
descriptor left behind by a read still shows as one more of its kind.
"""

import os
from collections import Counter

SPARE_INBOX = "/memfd:velmora-reader-inbox (deleted)"
SPARE_OUTBOX = "/memfd:velmora-reader-outbox (deleted)"


def open_descriptors():
    kinds = Counter()
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except FileNotFoundError:  # the listing's own, closed by now
            continue
        kinds[target.split(":[")[0] if target.startswith(("socket:[", "pipe:[")) else target] += 1
    if kinds[SPARE_INBOX]:
        kinds.subtract({"socket": 1, "pipe": 1, SPARE_INBOX: 1, SPARE_OUTBOX: 1})
    return {kind: count for kind, count in kinds.items() if count}
