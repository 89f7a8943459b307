# SPDX-License-Identifier: MIT
# tally.awk for more lists than a command line holds: awk -f tally_list.awk
# NAMES, where NAMES holds the lists' paths one to a line. The same tests
# and sums as tally.awk, each list read with getline.
{
  while ((getline line < $0) > 0)
    if (substr(line, 1, 1) > " ") {
      files++
      bytes += substr(line, 14, 8)
    }
  close($0)
}
END { printf "%d %.0f\n", files, bytes }
