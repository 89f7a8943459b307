// SPDX-License-Identifier: MIT
#include "host/dosbox_config.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace irtall::host {
namespace {

// The drives as "C=/srv/dos@3" (line 3), a disk image as "D=image@4", then
// the current drive and its directory ("-" when no line sets one), then the
// lines of the notes.
std::string Summary(const EmulatorSetup& setup) {
  std::string summary;
  for (std::size_t drive = 0; drive < setup.drives.size(); ++drive) {
    const std::optional<EmulatorMount>& mount = setup.drives[drive];
    if (!mount)
      continue;
    // The index counts from A, so drives[2] prints as "C".
    summary += static_cast<char>('A' + drive);
    summary += "=" + (mount->image ? "image" : mount->folder) + "@" +
               std::to_string(mount->line) + " ";
  }
  summary += "| ";
  // With no current drive the index below would be '\0' - 'A', which wraps to a huge number, so
  // this case is split off first.
  if (setup.currentDrive == '\0')
    summary += "-";
  else
    summary +=
        std::string(1, setup.currentDrive) + ":" +
        setup.directories[static_cast<std::size_t>(setup.currentDrive - 'A')] +
        "@" + std::to_string(setup.currentDriveLine);
  summary += " |";
  for (const EmulatorNote& note : setup.notes)
    summary += " " + std::to_string(note.line);
  return summary;
}

// The sysop's home is /home/sysop, the user bbs has /home/bbs, and no
// other user is known.
std::optional<std::string> Homes(std::string_view user) {
  // An empty user is a bare "~", as in "~/files/"; "~bbs/dos" asks for "bbs".
  if (user.empty())
    return "/home/sysop";
  if (user == "bbs")
    return "/home/bbs";
  return std::nullopt;
}

// Knows no home even for the empty user, so a plain "~" has nothing to stand for.
std::optional<std::string> NoHome(std::string_view) {
  return std::nullopt;
}

struct ConfigCase {
  std::string_view name;
  std::string_view text;
  std::string_view summary;
};

// Relative folders are taken from /start, "~" is /home/sysop.
constexpr ConfigCase kConfigCases[] = {
    {"the board of the example",
     "[sdl]\nfullscreen=false\n[autoexec]\nmount c /srv/dos\n"
     "mount d \"/srv/bbs files\"\nc:\ncd \\bbs\n",
     "C=/srv/dos@4 D=/srv/bbs files@5 | C:\\BBS@6 |"},
    {"CR LF lines, upper case, options before and after",
     "[AutoExec]\r\nMOUNT -t cdrom E /mnt/cd\r\nmount C: /srv/dos -label BBS "
     "-freesize 100\r\nMount -t floppy a \"/srv/disk a\"\r\nC:\r\n",
     "A=/srv/disk a@4 C=/srv/dos@3 E=/mnt/cd@2 | C:\\@5 |"},
    {"relative folders, the home folder and a trailing slash",
     "[autoexec]\nmount c dos\nmount d ~/files/\nmount e ~\nmount f ./x\n",
     "C=/start/dos@2 D=/home/sysop/files/@3 E=/home/sysop@4 F=/start/./x@5 "
     "| - |"},
    {"another user's home folder, and a user there is not",
     "[autoexec]\nmount c ~bbs/dos\nmount d \"~bbs\"\nmount e ~nobody/x\n"
     "mount f x~/y\n",
     "C=/home/bbs/dos@2 D=/home/bbs@3 E=/start/~nobody/x@4 F=/start/x~/y@5 "
     "| - | 4"},
    {"a drive line with a comment or blanks after the letter",
     "[autoexec]\nmount c /c\nmount d /d\nc: # to C\ncd bbs\nD:\t\n"
     "c:  \n",
     "C=/c@2 D=/d@3 | C:\\BBS@7 |"},
    {"a program on a drive is no drive line",
     "[autoexec]\nmount c /c\nc:\\bbs\\go.bat\n", "C=/c@2 | - | 3"},
    {"commands that leave the drives are quiet, in any case and with @",
     "[autoexec]\n@ECHO OFF\nDir /w\n@cls\nkeyb gr\nmode con cols=80\n"
     "ver\ntype readme.txt\npause\nset PATH=z:\\\npath z:\\\n"
     "prompt $p$g\n:start\nrescan\necho.\n",
     "| - |"},
    {"an empty [autoexec]", "[sdl]\nfullscreen=true\n[autoexec]\n", "| - |"},
    {"unmount forms: with a colon, in upper case, before the letter",
     "[autoexec]\nmount c /a\nmount d /d\nmount -u c:\nMOUNT -U D\n"
     "mount e /e -t cdrom\nmount e -u\nmount c /c -freesize 1024\n",
     "C=/c@8 | - |"},
    {"an unmount frees the letter for a later mount",
     "[autoexec]\nmount c /a\nmount -u c\nmount c /b\nmount -u d\n",
     "C=/b@4 | - | 5"},
    {"a later mount of a mounted letter takes it over",
     "[autoexec]\nmount c /a\nmount c /b\n", "C=/b@3 | - | 3"},
    {"drive and cd lines in order, relative and with a drive",
     "[autoexec]\nmount c /c\nmount d /d\nd:\ncd files\ncd ..\\up\nc:\n"
     "cd\\bbs\\areas\ncd..\ncd d:\\other\nd:\n",
     "C=/c@2 D=/d@3 | D:\\OTHER@11 |"},
    {"a drive that is not mounted is not entered, nor its folder",
     "[autoexec]\nmount c /c\nc:\ncd \\bbs\ne:\ncd e:\\x\n",
     "C=/c@2 | C:\\BBS@3 | 5 6"},
    {"cd before any drive line is on DOSBox's own Z:",
     "[autoexec]\nmount c /c\ncd \\bbs\nc:\n", "C=/c@2 | C:\\@4 | 3"},
    {"an image is mounted but not read",
     "[autoexec]\nimgmount d /srv/cd.iso -t iso\nd:\nimgmount 2 /hd.img "
     "-size 512,63,16,142\n",
     "D=image@2 | D:\\@3 | 2 4"},
    {"comments, echo and blank lines are quiet; other commands are noted",
     "[autoexec]\n# comment\n@echo off\n\nrem x\n:: y\ncls\nset X=1\n"
     "bbs.bat\ncall go\n",
     "| - | 9 10"},
    {"unquoted blanks leave words over", "[autoexec]\nmount d /srv/bbs files\n",
     "D=/srv/bbs@2 | - | 2"},
    {"nothing after exit runs", "[autoexec]\nmount c /c\nexit\nmount d /d\n",
     "C=/c@2 | - |"},
    {"lines outside [autoexec] mount nothing",
     "mount c /x\n[dosbox]\nmount d /y\n[autoexec]\nmount e /e\n[mixer]\n"
     "mount f /f\n",
     "E=/e@5 | - |"},
    {"Z: belongs to DOSBox", "[autoexec]\nmount z /z\nz:\n", "| Z:\\@3 | 2"},
};

TEST(ReadDosboxSetup, MountsDrivesAndFollowsDriveAndCdLines) {
  for (const ConfigCase& c : kConfigCases) {
    EmulatorSetup setup = ReadDosboxSetup(c.text, "/start", Homes);
    EXPECT_TRUE(setup.hasAutoexec) << c.name;
    // Commands that are not followed lead to notes, not to an error, so even the cases with notes
    // must pass here.
    EXPECT_FALSE(setup.error) << c.name;
    EXPECT_EQ(c.summary, Summary(setup)) << c.name;
  }
}

// A "~" with no home folder to stand for would mount a folder nobody meant.
TEST(ReadDosboxSetup, WithoutAHomeFolderATildeIsAnErrorOfItsLine) {
  // The quoted form is here because quotes do not keep a "~" from standing for the home folder.
  for (std::string_view folder : {"~/dos", "~", "\"~/dos\""}) {
    EmulatorSetup setup = ReadDosboxSetup(
        "[autoexec]\nmount d /d\nmount c " + std::string(folder) + "\nc:\n",
        "/x", NoHome);
    ASSERT_TRUE(setup.error) << folder;
    EXPECT_EQ(3, setup.error->line);
    EXPECT_NE(std::string::npos, setup.error->text.find("HOME")) << folder;
    // Index 2 is C:. The failed line must not leave a mount behind, not even one of the unexpanded
    // name.
    EXPECT_FALSE(setup.drives[2].has_value());
  }
}

TEST(ReadDosboxSetup, TellsAMissingAutoexecSection) {
  // A header behind a comment sign or without its closing bracket does not open the section. The
  // empty text checks that no input at all gives the same answer.
  for (std::string_view text :
       {"", "[sdl]\nfullscreen=true\n", "# [autoexec]\n", "[autoexec\n"})
    EXPECT_FALSE(ReadDosboxSetup(text, "/", Homes).hasAutoexec) << text;
  // Blanks around the header and its case do not matter.
  EXPECT_TRUE(ReadDosboxSetup("  [AUTOEXEC]  \n", "/", Homes).hasAutoexec);
}

TEST(ReadDosboxSetup, NotesSayWhatWasNotFollowed) {
  EmulatorSetup setup = ReadDosboxSetup(
      "[autoexec]\nimgmount d cd.iso -t iso\nbbs.bat\nmount c /a\nmount c /b\n",
      "/", Homes);
  ASSERT_EQ(3u, setup.notes.size());
  EXPECT_NE(std::string::npos, setup.notes[0].text.find("disk image"));
  EXPECT_NE(std::string::npos, setup.notes[1].text.find("bbs.bat"));
  EXPECT_NE(std::string::npos, setup.notes[2].text.find("line 4"));
}

}  // namespace
}  // namespace irtall::host
