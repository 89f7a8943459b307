# SPDX-License-Identifier: MIT
# The tally done the plain way, for comparison: awk -f tally.awk LIST...
# A line whose first byte is above the blank is an entry; its size is in
# columns 14 to 21. Run under LC_ALL=C so that bytes compare as bytes. Lines
# end at LF here and keep their CR, which neither test looks at. Only the
# grand sums are kept, which leaves awk its fastest form.
substr($0, 1, 1) > " " {
  files++
  bytes += substr($0, 14, 8)
}
END { printf "%d %.0f\n", files, bytes }
