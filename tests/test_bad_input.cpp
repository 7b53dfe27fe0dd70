// Bad input: nonsense configuration values, damaged datafiles and damaged or giant map images.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/engine_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "lighting/lighting_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// Each test runs in a fresh directory of its own, where quarrix.cfg and
// the damaged files are written.
class BadInput : public TempDirTest {
protected:
    // Reads the settings from a configuration holding only these lines.
    static void configure(const std::string &lines)
    {
        // The file is written first and the override reset before read_settings, so the settings
        // come from these lines alone.
        write_file("quarrix.cfg", lines);
        override_config_file(nullptr);
        read_settings();
    }

    // Scans the bytes as a datafile: with no reason it must pass and load
    // with that many objects, else be refused for exactly that reason.
    static void expect_scan(const char *what, const std::string &bytes, const char *reason, int objects)
    {
        write_file("test.dat", bytes);
        // Starts empty so EXPECT_STREQ compares a defined string even when the scan writes no
        // reason.
        char why[128] = "";
        // The scan returns 1 when it refuses the file, 0 when it passes it.
        int refused = scan_datafile("test.dat", why, sizeof why);
        if (reason) {
            EXPECT_EQ(refused, 1) << what;
            EXPECT_STREQ(why, reason) << what;
            return;
        }
        EXPECT_EQ(refused, 0) << what << ": " << why;
        // Only a file the scan passed is handed to the library's loader, and its object count must
        // then match.
        DATAFILE *d = load_datafile("test.dat");
        ASSERT_NE(d, nullptr) << what;
        EXPECT_EQ(datafile_count(d), objects) << what;
        unload_datafile(d);
    }
};

using BadInputDeathTest = BadInput;

// Each line just crosses a limit: 319 and 4097 wide and 199 high are refused, while the next test
// accepts 320, 4096, 200 and 4096; a size left unset shows as 640 or 480 in the message, and only
// depths 15 and 16 pass.
TEST_F(BadInputDeathTest, ScreenSettingsTheGameCannotUseEndItWithAMessage)
{
    const struct {
        const char *lines;
        const char *pattern;
    } cases[] = {
        {"width = -640\n", "screen size -640x480 in quarrix.cfg is out of range"},
        {"width = 0\nheight = 0\n", "screen size 0x0 in quarrix.cfg is out of range"},
        {"width = 319\n", "screen size 319x480"},
        {"width = 4097\n", "screen size 4097x480"},
        {"height = 199\n", "screen size 640x199"},
        {"height = 2147483647\n", "screen size 640x2147483647"},
        {"width = -2147483648\n", "screen size -2147483648x480"},
        {"colordepth = 0\n", "Engine supports only hicolor modes"},
        {"colordepth = -16\n", "Engine supports only hicolor modes"},
        {"colordepth = 8\n", "Engine supports only hicolor modes"},
        {"colordepth = 32\n", "Engine supports only hicolor modes"},
        {"colordepth = 2147483647\n", "Engine supports only hicolor modes"},
    };
    // EXPECT_EXIT runs configure in a child process, so exit(1) ends only the child and the
    // pattern is matched against its stderr.
    for (const auto &c : cases)
        EXPECT_EXIT(configure(c.lines), ::testing::ExitedWithCode(1), c.pattern) << c.lines;
}

TEST_F(BadInput, ScreenLimitsThemselvesAreAccepted)
{
    configure("width = 320\nheight = 200\ncolordepth = 15\n");
    EXPECT_EQ(screen_w, 320);
    EXPECT_EQ(screen_h, 200);
    EXPECT_EQ(color_depth, 15);
    configure("width = 4096\nheight = 4096\n");
    EXPECT_EQ(screen_w, 4096);
    EXPECT_EQ(screen_h, 4096);
}

// The four flags given an empty value stay true, so their default is set; fullscreen's default is
// not, as the check on it shows.
TEST_F(BadInput, FlagsAreSetByAnyNonzeroNumber)
{
    // A word is no number and reads as 0; an empty value keeps the default.
    const struct {
        const char *value;
        bool set;
    } cases[] = {
        {"1", true},   {"-1", true}, {"7", true},    {"-2147483648", true},
        {"0", false},  {"yes", false}, {"0x0", false}, {"", true},
    };
    for (const auto &c : cases) {
        std::string lines;
        for (const char *key : {"lighting", "sound", "randommap", "intro"})
            lines += std::string(key) + " = " + c.value + "\n";
        // All five flags get the same value in one file, and each is checked against that one
        // case.
        configure(lines + "fullscreen = " + c.value + "\n");
        EXPECT_EQ(lighting_enabled, c.set) << c.value;
        EXPECT_EQ(sound_enabled, c.set) << c.value;
        EXPECT_EQ(random_map, c.set) << c.value;
        EXPECT_EQ(play_intro, c.set) << c.value;
        // An empty value keeps fullscreen at false, while any other value sets it like the other
        // four flags.
        EXPECT_EQ(fullscreen, *c.value ? c.set : false) << c.value;
    }
}

// cache_size is held to 0..16384 and gamma to 1..512; for example "513" gives a cache of 513 but a
// gamma of 512, and "-5" gives 0 and 1.
TEST_F(BadInput, CacheSizeAndGammaAreClamped)
{
    const struct {
        const char *value;
        int cache_size, gamma;
    } cases[] = {
        {"-5", 0, 1},
        {"0", 0, 1},
        {"1", 1, 1},
        {"512", 512, 512},
        {"513", 513, 512},
        {"16384", 16384, 512},
        {"16385", 16384, 512},
        {"2147483647", 16384, 512},
        // strtol saturates and the library keeps the low 32 bits: -1.
        {"99999999999999999999", 0, 1},
    };
    for (const auto &c : cases) {
        configure(std::string("cache_size = ") + c.value + "\ngamma = " + c.value + "\n");
        EXPECT_EQ(setting(SETTING_CACHE_SIZE), c.cache_size) << c.value;
        EXPECT_EQ(setting(SETTING_GAMMA), c.gamma) << c.value;
    }

    // The largest cache and any accuracy are accepted by the engine.
    ASSERT_EQ(engine_init(TILE_SIZE), 0);
    // engine_init_cache is called with the largest cache and accuracies from INT_MIN to INT_MAX;
    // each call must return 0.
    for (int accuracy : {INT_MIN, -1, 0, 8, 9, INT_MAX})
        EXPECT_EQ(engine_init_cache(MAX_CACHE_SIZE, accuracy), 0) << accuracy;
    engine_reset();
}

TEST_F(BadInput, EveryReadableKeySurvivesAByteOrderMarkAndBadLinesWhichAreNamed)
{
    configure("\xEF\xBB\xBFwidth = 800\r\n"
              "# a comment\n"
              "; comment two\n"
              "bad = \x80\n"
              "justtext\n"
              "my key = 3\n"
              "height = 600\n"
              "gamma = 2147483647\n"
              "sound = yes\n"
              "randommapsize = 5\n"
              "[other]\n"
              "cache_size = -7\n");
    EXPECT_EQ(screen_w, 800);
    EXPECT_EQ(screen_h, 600);
    // gamma = 2147483647 is clamped to MAX_GAMMA, as note 8 reports.
    EXPECT_EQ(setting(SETTING_GAMMA), MAX_GAMMA);
    EXPECT_FALSE(sound_enabled);
    EXPECT_EQ(config_notes(),
              std::string("quarrix.cfg line 4 cannot be read and is left out: \"bad = \\x80\"\n"
                          "quarrix.cfg line 5 cannot be read and is left out: \"justtext\"\n"
                          "quarrix.cfg line 6 cannot be read and is left out: \"my key = 3\"\n"
                          "quarrix.cfg line 8: gamma = 2147483647 is outside 1..512; the game uses 512.\n"
                          "quarrix.cfg line 9: sound = yes is not a whole number; it reads as 0.\n"
                          "quarrix.cfg line 10: randommapsize = 5 is outside 10..1024; the game uses 10.\n"));

    // A sound file has nothing to say.
    configure("width = 640\nheight = 480\ngamma = 128\n\n");
    EXPECT_STREQ(config_notes(), "");
}

// parse_config reads a value as the library read the clean copy it is given,
// over random texts of keys, numbers in every form, stray '=', comments,
// sections, keys set twice and empty values: the library's reading is the
// reference the parse is held to.
TEST_F(BadInput, TheParseReadsEveryValueAsTheLibraryReadsItsCopy)
{
    // A pool of fragments joined at random; "\n" appears three times so that line breaks are drawn
    // more often than any single token.
    static const char *const pieces[] = {
        "width", "height", "gamma", "seed", "randommap", "cache_size", "Gamma", "WIDTH", "volume",
        "match_goal", " = ", "=", "  ", "\t", "0x1F", "-7", "99999999999", "12abc", "#c", ";c",
        "[sec]", "[ a ]", "[=]", "[#x]", "[", "]", "\r", "\n", "\n", "\n", "7", "300", "+3", "010",
        " ", "abc", "-0x8", "1e3"};
    const int n = sizeof pieces / sizeof pieces[0];
    // A fixed seed makes the 20000 texts the same on every run; draw uses the state shifted right
    // by eight because the low bits of this linear congruential generator repeat with short
    // periods.
    unsigned state = 12345;
    auto draw = [&state](int m) {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % (unsigned)m);
    };
    int differences = 0;
    for (int run = 0; run < 20000; run++) {
        std::string text;
        for (int k = draw(40); k > 0; k--)
            text += pieces[draw(n)];
        parsed_config c;
        parse_config(text, &c);
        // The library reads the cleaned copy the parse produced, and get_config_int with a null
        // section must then agree with the parse on every setting.
        set_config_data(c.library_copy.data(), (int)c.library_copy.size());
        for (int id = 0; id < SETTING_COUNT; id++) {
            const setting_row &row = setting_row_of((setting_id)id);
            int v = get_config_int(nullptr, row.key, row.fallback);
            // The parse stores values already clamped, so the library's reading is clamped to the
            // same range before comparing.
            if (row.limit == LIMIT_CLAMP)
                v = v < row.low ? row.low : v > row.high ? row.high : v;
            // Every mismatch is counted, but only the first five are printed with their text, to
            // keep a failing run readable.
            if (v != c.values[id] && differences++ < 5)
                ADD_FAILURE() << row.key << ": the library reads " << v << ", the parse "
                              << c.values[id] << " in\n" << text;
        }
    }
    EXPECT_EQ(differences, 0);
    // Leaves the library with an empty configuration so the last random text reaches no later
    // test.
    set_config_data("", 0);
}

TEST_F(BadInput, OnlyRegularFilesAreOpenedAsDatafiles)
{
    // A FIFO, a directory and a device each give the scan a different reason for refusal.
    ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
    ASSERT_EQ(mkdir("directory.dat", 0700), 0);
    const struct {
        const char *path, *reason;
    } cases[] = {
        {"fifo.dat", "not a regular file but a FIFO"},
        {"directory.dat", "not a regular file but a directory"},
        {"/dev/zero", "not a regular file but a device"},
    };
    for (const auto &c : cases) {
        // A FIFO without a writer would block the open for ever.
        char why[128] = "";
        EXPECT_EQ(scan_datafile(c.path, why, sizeof why), 1) << c.path;
        EXPECT_STREQ(why, c.reason);
        // check_regular_file refuses the same three paths, but returns 0 for a missing path as for
        // a one-byte plain file.
        EXPECT_EQ(check_regular_file(c.path, why, sizeof why), 1) << c.path;
    }
    char why[128] = "";
    EXPECT_EQ(check_regular_file("missing.dat", why, sizeof why), 0);
    write_file("plain.dat", "x");
    EXPECT_EQ(check_regular_file("plain.dat", why, sizeof why), 0);
}

// A datafile written byte by byte: big-endian fields as the library stores them.
struct datafile_bytes {
    // Every file built here starts with these eight bytes, followed by the object count.
    std::string bytes = "slh.ALL.";

    // Appends a 32-bit value high byte first: l(3) gives 00 00 00 03 and l(-1) gives FF FF FF FF.
    datafile_bytes &l(long v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char)(v >> shift & 255);
        return *this;
    }
    // Appends the low 16 bits of v, high byte first.
    datafile_bytes &w(int v)
    {
        bytes += (char)(v >> 8 & 255);
        bytes += (char)(v & 255);
        return *this;
    }
    datafile_bytes &s(const char *text)
    {
        bytes += text;
        return *this;
    }
    datafile_bytes &zeros(long n)
    {
        bytes.append(n, '\0');
        return *this;
    }
    // An uncompressed object: type, both sizes, then the contents.
    datafile_bytes &object(const char *type, const std::string &contents)
    {
        s(type).l(contents.size()).l(contents.size());
        bytes += contents;
        return *this;
    }
};

// Bits per pixel, width and height, then data_bytes zero bytes; a 16-bit 2x2 bitmap needs 8, as 2
// bytes times 4 pixels.
std::string bitmap_contents(int bits, int w, int h, long data_bytes)
{
    datafile_bytes b;
    b.bytes.clear();
    b.w(bits).w(w).w(h).zeros(data_bytes);
    return b.bytes;
}

// Bits, a frequency of 11025, the length in samples, then the data; negative bits mark two
// channels, so sample_contents(-16, 3, 12) is whole at 3 samples times 2 bytes times 2 channels.
std::string sample_contents(int bits, long length, long data_bytes)
{
    datafile_bytes b;
    b.bytes.clear();
    b.w(bits).w(11025).l(length).zeros(data_bytes);
    return b.bytes;
}

// Only the first case passes, and it must load as three objects: the property belongs to the TILE
// bitmap, and the grabber's info object counts too.
TEST_F(BadInput, DatafileScanPassesSoundFilesAndNamesWhatIsWrongWithOthers)
{
    const struct {
        const char *what;
        std::string bytes;
        const char *reason; // null: sound
    } cases[] = {
        {"bitmap, sample, grabber notes",
         datafile_bytes().l(3).s("propNAME").l(4).s("TILE").object("BMP ", bitmap_contents(16, 2, 2, 8))
             .object("SAMP", sample_contents(-16, 3, 12)).object("info", "grabber").bytes,
         nullptr},
        {"text file", "width = 640\n", "not a datafile"},
        {"negative count", datafile_bytes().l(-1).bytes, "not a datafile"},
        {"fewer objects than counted", datafile_bytes().l(3).object("BMP ", bitmap_contents(8, 1, 1, 1)).bytes,
         "holds 3 objects but ends after 1"},
        {"giant bitmap with little data", datafile_bytes().l(1).object("BMP ", bitmap_contents(16, 4000, 4000, 10)).bytes,
         "object 0 is cut short"},
        {"bitmap one byte short", datafile_bytes().l(1).object("BMP ", bitmap_contents(24, 3, 2, 17)).bytes,
         "object 0 is cut short"},
        {"12-bit bitmap", datafile_bytes().l(1).object("BMP ", bitmap_contents(12, 2, 2, 8)).bytes,
         "object 0 is a damaged bitmap"},
        {"empty bitmap", datafile_bytes().l(1).object("BMP ", bitmap_contents(16, 0, 5, 0)).bytes,
         "object 0 is a damaged bitmap"},
        {"negative sample length", datafile_bytes().l(1).object("SAMP", sample_contents(8, -5, 0)).bytes,
         "object 0 is a damaged sample"},
        {"stereo sample short of its second channel",
         datafile_bytes().l(1).object("SAMP", sample_contents(-8, 100, 100)).bytes, "object 0 is cut short"},
        {"font", datafile_bytes().l(1).object("FONT", std::string("\0\0", 2)).bytes,
         "object 0 is neither a bitmap nor a sample"},
        {"damaged property", datafile_bytes().l(1).s("propNAME").l(-7).bytes, "object 0 has a damaged property"},
        {"grabber notes claiming 1.3 GB", datafile_bytes().l(1).s("info").l(0x4e885688).l(0x4e885688).s("notes").bytes,
         "object 0 has a damaged size"},
        {"object size beyond the file", datafile_bytes().l(1).s("BMP ").l(0x7fffffff).l(0x7fffffff).w(8).w(1).w(1).bytes,
         "object 0 has a damaged size"},
    };
    // The object count 3 is checked only for the passing case.
    for (const auto &c : cases)
        expect_scan(c.what, c.bytes, c.reason, 3);
}

// An LZSS stream as the library unpacks it: literal bytes and copies of
// 3..18 bytes from a window position, eight items to a flag byte.
struct lzss_stream {
    std::string bytes;
    // flag_at is the offset of the flag byte for the current group of eight items.
    size_t flag_at = 0;
    int items = 0;

    lzss_stream &item(bool literal, const std::string &b)
    {
        // A new flag byte is opened before every eighth item, so each flag covers the items that
        // follow it.
        if (items % 8 == 0) {
            flag_at = bytes.size();
            bytes += '\0';
        }
        if (literal)
            bytes[flag_at] = (char)(bytes[flag_at] | 1 << items % 8);
        bytes += b;
        items++;
        return *this;
    }
    lzss_stream &literals(const std::string &text)
    {
        for (char c : text)
            item(true, std::string(1, c));
        return *this;
    }
    lzss_stream &copy(int from, int n)
    {
        // The first byte holds the low eight bits of the window position; the second holds its
        // next four bits in the high nibble and the length minus 3 in the low one, so copy(100,
        // 18) appends 0x64 and 0x0F.
        return item(false, {(char)(from & 255), (char)((from >> 8) << 4 | (n - 3))});
    }
};

TEST_F(BadInput, PackedDataCopyingFromTheUnwrittenWindowIsRefused)
{
    // The unpacker's window is cleared except for the 18 bytes at its end,
    // where writing starts; copying those before they are written reads
    // leftover memory, so the loader could see another file than the scan.
    std::string bitmap = bitmap_contents(16, 2, 2, 8);
    // The first four bytes of the plain file are dropped; each packed case writes "slh!" before
    // the stream instead.
    std::string plain = datafile_bytes().l(1).object("BMP ", bitmap).bytes.substr(4);
    // The object's first size is its packed length and the second the negated unpacked length; the
    // stream follows those sizes.
    auto packed_object = [&](const lzss_stream &stream) {
        return datafile_bytes().l(1).s("BMP ").l(stream.bytes.size()).l(-(long)bitmap.size()).bytes +
               stream.bytes;
    };
    const struct {
        const char *what;
        std::string bytes;
        const char *reason; // null: sound
    } cases[] = {
        {"packed file", "slh!" + lzss_stream().literals(plain).bytes, nullptr},
        {"packed file ending in a copy from the cleared window",
         "slh!" + lzss_stream().literals(plain).copy(100, 18).bytes, nullptr},
        {"packed file copying its own first bytes", "slh!" + lzss_stream().literals(plain).copy(4078, 4).bytes,
         nullptr},
        {"packed file copying before its start", "slh!" + lzss_stream().copy(4078, 3).literals(plain).bytes,
         "damaged: its packed data copies from before its start"},
        {"packed file copying past what it wrote", "slh!" + lzss_stream().literals("ALL.").copy(4082, 3).bytes,
         "damaged: its packed data copies from before its start"},
        {"object packed on its own", packed_object(lzss_stream().literals(bitmap)), nullptr},
        {"object packed on its own copying before its start",
         packed_object(lzss_stream().literals(bitmap.substr(0, 2)).copy(4090, 3).literals(bitmap.substr(5))),
         "object 0 is damaged: its packed data copies from before its start"},
        {"object packed on its own, cut short", packed_object(lzss_stream().literals(bitmap.substr(0, 10))),
         "object 0 is cut short"},
    };
    // A passing case must load as the single bitmap object.
    for (const auto &c : cases)
        expect_scan(c.what, c.bytes, c.reason, 1);
}

TEST_F(BadInput, TruncatedGameDatafilesAreRefusedBeforeTheLoaderSeesThem)
{
    for (const char *name : {"land.dat", "explode.dat", "samples.dat"}) {
        // The game's own datafiles must pass whole, and every cut of them, from 4 bytes up to one
        // byte short, must be refused with a reason.
        std::string whole = read_file(std::string(data_dir()) + "/" + name);
        ASSERT_GT(whole.size(), 1000u) << name;
        char why[128] = "";
        write_file("whole.dat", whole);
        EXPECT_EQ(scan_datafile("whole.dat", why, sizeof why), 0) << name << ": " << why;
        for (size_t keep : {(size_t)4, (size_t)12, whole.size() / 10, whole.size() / 2, whole.size() * 9 / 10,
                            whole.size() - 1}) {
            write_file("cut.dat", whole.substr(0, keep));
            // Emptied before each scan, so the nonempty check sees this scan's reason and not the
            // one left by the last cut.
            why[0] = 0;
            EXPECT_EQ(scan_datafile("cut.dat", why, sizeof why), 1) << name << " cut to " << keep;
            EXPECT_NE(why[0], 0) << name << " cut to " << keep;
        }
    }
}

TEST_F(BadInput, ObjectCompressedOnItsOwnWithADamagedHeaderIsRefused)
{
    // A changed byte in the compressed first bitmap makes its header ask
    // for gigabytes; the library's loader crashed on this file.
    std::string bytes = read_file(std::string(QUARRIX_SOURCE_DIR) + "/fuzz/corpus/datafile/packed.dat");
    // Pins the corpus file's size and the byte to be changed, so the test fails at these asserts
    // if that file changes rather than silently scanning something else.
    ASSERT_EQ(bytes.size(), 2871u);
    ASSERT_EQ((unsigned char)bytes[552], 0xff);
    char why[128] = "";
    write_file("sound.dat", bytes);
    EXPECT_EQ(scan_datafile("sound.dat", why, sizeof why), 0) << why;
    // The same file with this one byte changed must now be refused.
    bytes[552] = (char)0xf7;
    write_file("damaged.dat", bytes);
    EXPECT_EQ(scan_datafile("damaged.dat", why, sizeof why), 1);
}

TEST_F(BadInputDeathTest, MapImagesWithDamagedOrGiantHeadersAreRefusedBeforeLoading)
{
    // Only the headers: the builder must not hand these to the library.
    std::string bmp = "BM" + std::string(8, '\0') + std::string("\x36\0\0\0\x28\0\0\0", 8) + std::string("\xa0\x86\x01\0", 4) +
                      std::string("\5\0\0\0", 4) + std::string("\1\0\x18\0", 4) + std::string(24, '\0');
    write_file("wide.bmp", bmp);
    std::string tga = std::string("\0\0\2", 3) + std::string(9, '\0') + std::string("\xd0\x07\1\0\x18\0", 6);
    write_file("wide.tga", tga);
    std::string pcx = std::string("\x0a\5\1\x08", 4) + std::string("\x10\0\0\0\x05\0\x09\0", 8) + std::string(116, '\0');
    write_file("backwards.pcx", pcx);
    std::string lbm = "FORM" + std::string("\0\0\x03\x70", 4) + "ILBMBMHD" + std::string("\0\0\0\x14", 4) +
                      std::string(20, '\0') + "BODY" + std::string("\0\0\0\x40", 4);
    write_file("cut.lbm", lbm);
    write_file("short.tga", std::string("\0\0\2\0\0", 5));
    std::string odd_tga = tga;
    odd_tga[2] = 18; // no such picture type
    write_file("odd.tga", odd_tga);
    std::string big_table = tga;
    big_table.replace(1, 7, std::string("\1\2\0\0\2\x18", 7)); // a colour table of 6146 entries
    write_file("table.tga", big_table);
    // A packed 2x1 picture whose one run repeats a pixel four times.
    std::string runs = std::string("\0\0\x0a", 3) + std::string(9, '\0') + std::string("\2\0\1\0\x18\0", 6) +
                       std::string("\x83\1\2\3", 4);
    write_file("runs.tga", runs);
    // odd.bmp replaces the four bytes at offset 14 and far.bmp the four at offset 10 with text,
    // each leaving the rest of the header unchanged.
    std::string odd = bmp;
    odd.replace(14, 4, "FORM");
    write_file("odd.bmp", odd);
    std::string many = bmp;
    many.replace(46, 4, std::string("\xff\xff\xff\xff", 4)); // colours used: -1
    write_file("many.bmp", many);
    std::string top_down = bmp;
    top_down.replace(22, 4, std::string("\xfb\xff\xff\xff", 4)); // height -5
    write_file("top_down.bmp", top_down);
    std::string far = bmp;
    far.replace(10, 4, "FORM");
    write_file("far.bmp", far);
    // A palette picture whose data runs past its rows: the library's reader
    // wrote beyond the rows of such a file.
    std::string good_lbm = read_file(std::string(QUARRIX_SOURCE_DIR) + "/fuzz/corpus/map_image/map.lbm").substr(1);
    size_t body = good_lbm.find("BODY");
    ASSERT_NE(body, std::string::npos);
    // Two extra bytes are appended and the size fields of the form and of its BODY part are raised
    // by two, so both sizes still match the file.
    std::string long_lbm = good_lbm + "\x55\x55";
    long_lbm[7] += 2; // the form and its picture data grow by two bytes
    long_lbm[body + 7] += 2;
    write_file("long.lbm", long_lbm);
    write_file("good.lbm", good_lbm);
    std::string deep_lbm = good_lbm;
    deep_lbm[good_lbm.find("BMHD") + 16] = 24; // 24 planes: true colour
    write_file("deep.lbm", deep_lbm);
    // A true-colour PCX whose rows are shorter than the picture is wide, and
    // whose first byte is not the format's mark: the library reads it anyway
    // and leaves most pixels unset.
    BITMAP *pcx24 = create_bitmap_ex(24, 6, 2);
    clear_to_color(pcx24, makecol24(0, 255, 0));
    ASSERT_EQ(save_bitmap("whole.pcx", pcx24, nullptr), 0);
    destroy_bitmap(pcx24);
    std::string short_rows = read_file("whole.pcx");
    short_rows[0] = 0x7a;
    short_rows[66] = 2;
    write_file("rows.pcx", short_rows);
    // Only the first 100 bytes of the PCX, part of its header, are kept.
    write_file("short.pcx", short_rows.substr(0, 100));
    // True-colour files missing their last pixel.
    for (const char *name : {"whole.bmp", "whole.tga"}) {
        BITMAP *b = create_bitmap_ex(24, 5, 3);
        clear_to_color(b, makecol24(0, 255, 0));
        ASSERT_EQ(save_bitmap(name, b, nullptr), 0);
        destroy_bitmap(b);
        std::string whole = read_file(name);
        // name[6] tells "whole.bmp" from "whole.tga"; cutting 3 bytes drops exactly one 24-bit
        // pixel.
        write_file(name[6] == 'b' ? "cut.bmp" : "cut.tga", whole.substr(0, whole.size() - 3));
    }

    const struct {
        const char *file, *pattern;
    } cases[] = {
        {"wide.bmp", "The map image wide.bmp is 100000x5 pixels; a map must be 1 to 1024 pixels wide and high"},
        {"wide.tga", "The map image wide.tga is 2000x1 pixels"},
        {"backwards.pcx", "The map image backwards.pcx is -10x10 pixels"},
        {"cut.lbm", "The map image cut.lbm is damaged: its header or parts do not fit in the file"},
        {"short.tga", "The map image short.tga is damaged"},
        {"odd.tga", "The map image odd.tga is damaged"},
        {"table.tga", "The map image table.tga is damaged"},
        {"runs.tga", "The map image runs.tga is damaged"},
        {"odd.bmp", "The map image odd.bmp is damaged"},
        {"far.bmp", "The map image far.bmp is damaged"},
        {"top_down.bmp", "The map image top_down.bmp stores its rows top to bottom, which cannot be read"},
        {"many.bmp", "The map image many.bmp is damaged"},
        {"cut.bmp", "The map image cut.bmp is damaged"},
        {"long.lbm", "The map image long.lbm is damaged"},
        {"good.lbm", "The map image good.lbm has 8-bit colours"},
        {"deep.lbm", "The map image deep.lbm is a true-colour LBM, which cannot be read"},
        {"cut.tga", "The map image cut.tga is damaged"},
        {"rows.pcx", "The map image rows.pcx is damaged"},
        {"short.pcx", "The map image short.pcx is damaged"},
    };
    // Every file must end the process with code 1 and a message matching its pattern, before the
    // library's loader is reached.
    for (const auto &c : cases)
        EXPECT_EXIT(load_map_from_image(c.file), ::testing::ExitedWithCode(1), c.pattern) << c.file;
}

TEST_F(BadInputDeathTest, MapSizeLimitIsTheLastWidthThatLoads)
{
    // A width of 1024 loads and sets map_w, while 1025 must be refused with the size named.
    for (int w : {1024, 1025}) {
        BITMAP *b = create_bitmap_ex(24, w, 2);
        clear_to_color(b, makecol24(0, 255, 0));
        putpixel(b, 3, 0, makecol24(255, 0, 128));
        putpixel(b, w - 3, 1, makecol24(128, 128, 255));
        std::string name = "wide" + std::to_string(w) + ".bmp";
        ASSERT_EQ(save_bitmap(name.c_str(), b, nullptr), 0);
        destroy_bitmap(b);
        if (w == 1024) {
            load_map_from_image(name.c_str());
            EXPECT_EQ(map_w, 1024);
        } else {
            EXPECT_EXIT(load_map_from_image(name.c_str()), ::testing::ExitedWithCode(1),
                        "is 1025x2 pixels; a map must be 1 to 1024");
        }
    }
}

} // namespace
