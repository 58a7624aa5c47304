// vn2-speaker-emulator: runs emulated VN2 speakers for demos and tests outside the test
// executables (for example one per network namespace for discovery tests).
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

// Printed as is by --help (to standard output, exit status 0). The option names, ranges and
// defaults it states are the ones ParseArgs enforces, so a change to one needs the same change in
// the other.
const char* kUsage =
    "Usage: vn2-speaker-emulator [options]\n"
    "Runs emulated VN2 speakers until SIGINT or SIGTERM (or --duration).\n"
    "Each speaker listens for the panel's command connection and answers on its own\n"
    "connection to the panel, which it opens when it announces itself.\n"
    "\n"
    "  --address ADDR          address the speakers bind (default 127.0.0.1)\n"
    "  --address-per-speaker   each speaker binds an address of its own, counting up from\n"
    "                          --address (127.0.1.1, 127.0.1.2, ...): a panel tells speakers\n"
    "                          apart by their address and refuses a second one at the same\n"
    "                          address\n"
    "  --port PORT             command port of the first speaker; the next speakers take the\n"
    "                          following ports (default 0: any free port each)\n"
    "  --count N               number of speakers, 1 to 256 (default 1)\n"
    "  --name NAME             speaker name (several speakers: \" N\" appended); \\n, \\r, \\t,\n"
    "                          \\\\ and \\xHH in it stand for those bytes (a name with control\n"
    "                          characters and line breaks)\n"
    "  --id ID                 speaker ID (several speakers: \"-N\" appended; default random)\n"
    "  --version VERSION       firmware version reported (default 1.2.8)\n"
    "  --preset BANK,N         the preset played at start: BANK F (factory), U (user) or N,\n"
    "                          N 1 to 8 (default U,1)\n"
    "  --discovery ADDR        answer the discovery broadcast (\"CONTAVAIL\") heard on UDP ADDR:\n"
    "                          127.255.255.255 hears a panel at 127.0.0.1 (net mask 255.0.0.0)\n"
    "                          on this machine and nothing from other hosts; 0.0.0.0 hears every\n"
    "                          broadcast and needs --allow-remote-panel (network namespaces only).\n"
    "                          Several emulator processes may listen on the same port at once.\n"
    "  --discovery-port PORT   UDP port of the discovery broadcast (default 38000)\n"
    "  --announce ADDR:PORT    announce every speaker to the panel at ADDR:PORT at start\n"
    "  --announce-repeat N     with --announce: each speaker announces itself N times from its\n"
    "                          one address, each as soon as the one before is written\n"
    "  --stall-handshake       the command ports never complete a TCP handshake (their\n"
    "                          queues kept full, never accepted), as behind a one-way firewall\n"
    "  --reply WORD=VALUE      answer every WORD with \"ACK\" and VALUE (nan, inf, 1e308, -5,\n"
    "                          U,99: non-finite and out-of-range values); repeatable\n"
    "  --allow-remote-panel    allow a panel address outside loopback (network namespaces)\n"
    "  --fault KIND[:COMMAND[:COUNT]]\n"
    "                          misbehave on COMMAND (default any) COUNT times (default 1, -1:\n"
    "                          always); KIND is no-reply, late-reply, nack, garbage,\n"
    "                          split-reply, drop-connection, reset-connection, alive-flood,\n"
    "                          bad-checksum, truncated-reply, close-command, reset-command,\n"
    "                          close-panel or reset-panel; repeatable\n"
    "  --latency MS            the speaker's own processing time before every reply (default 0)\n"
    "  --chaos SEED            misbehave on a schedule drawn from SEED (the same seed gives the\n"
    "                          same faults): silent, NACK, wrong checksum, replies just under\n"
    "                          and over 3 s, garbage, truncated and 64 KiB frames, connections\n"
    "                          closed or reset mid-request, stopped reading, \"ALIVE\" floods,\n"
    "                          amplifier fault and limiter reports, announcing twice, vanishing.\n"
    "                          One line per fault: \"chaos SECONDS speaker N KIND DETAILS\"\n"
    "  --chaos-interval MS     mean time between two faults, all speakers (default 1500)\n"
    "  --chaos-speakers N      only the first N speakers misbehave (default all)\n"
    "  --alive-flood MS        send \"ALIVE\" every MS milliseconds while announced\n"
    "  --notification-flood MS every MS milliseconds 10 \"HXN_AMPFAULT\" and 10\n"
    "                          \"HXN_LIMITERENG\" reports, ON and OFF by turns, while announced\n"
    "  --report FILE           keep FILE (rewritten every 200 ms and at exit) with one line per\n"
    "                          speaker: \"speaker N ADDR:PORT announced 0|1 command 0|1 vanished\n"
    "                          0|1 disconnects D\" (D: \"DISCONNECT\" messages received so far)\n"
    "  --duration SECONDS      stop after this many seconds\n"
    "  --verbose               print every message received and the answer\n"
    "  --help                  show this text\n"
    "\n"
    "On start one line per speaker is printed: \"speaker N ADDR:PORT id ID\".\n"
    "With --chaos, SIGUSR1 stops the chaos (every fault ends at once; \"chaos stopped\") and\n"
    "SIGUSR2 starts it again with the next seed (\"chaos seed SEED+1\", then +2, ...).\n"
    "\n"
    "A panel on this machine, no network namespace needed (the panel at 127.0.0.1):\n"
    "  vn2-speaker-emulator --count 8 --address 127.0.1.1 --address-per-speaker \\\n"
    "      --discovery 127.255.255.255\n";

// Settings from the command line, filled only by ParseArgs. An empty string or zero means "not
// given": an empty name, id or version leaves the speaker state's own default, port 0 lets each
// speaker take any free port, duration 0 runs until a signal, and chaos_speakers 0 passes on as
// "all speakers".
struct Options {
    std::string address = "127.0.0.1";
    bool address_per_speaker = false;
    std::string report_file;
    unsigned port = 0;
    int count = 1;
    std::string name;
    std::string id;
    std::string version;
    std::optional<std::pair<char, int>> preset;  // bank letter, number
    std::optional<std::string> discovery;
    unsigned discovery_port = 38000;
    std::optional<std::pair<std::string, unsigned>> announce;
    bool allow_remote = false;
    std::vector<vn2emu::Fault> faults;
    int alive_flood_ms = 0;
    int notification_flood_ms = 0;
    int announce_repeat = 1;
    bool stall_handshake = false;
    double duration = 0;
    bool verbose = false;
    int latency_ms = 0;
    std::optional<std::uint64_t> chaos_seed;
    int chaos_interval_ms = 1500;
    int chaos_speakers = 0;
};

// Exit status 2 marks a bad command line, apart from status 1 for a failure while running. Being
// noreturn lets parsers call it in a branch and carry on as if the value were valid.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "vn2-speaker-emulator: " << message << "\n(see --help)\n";
    std::exit(2);
}

// Parses a whole base-10 number within [lo, hi]. Empty text is rejected, because strtol then gives
// 0 with nothing consumed. Trailing characters are rejected through *end, so "8x" fails. An
// overflowing value is clamped by strtol and then falls outside any narrower range. Leading blanks
// are accepted, because strtol skips them.
long ParseInt(const std::string& text, long lo, long hi, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi)
        Fail(std::string("bad ") + what + ": " + text);
    return v;
}

// Splits the text on every ':' and keeps empty parts, so "nack:SPKMUTE_SET:3" gives three parts
// and "nack::2" gives an empty command. parts always has at least one entry, so parts[0] is always
// there.
vn2emu::Fault ParseFault(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(':', start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    vn2emu::Fault f;
    const std::string& kind = parts[0];
    if (kind == "no-reply")
        f.kind = vn2emu::FaultKind::NoReply;
    else if (kind == "late-reply")
        f.kind = vn2emu::FaultKind::LateReply;
    else if (kind == "nack")
        f.kind = vn2emu::FaultKind::Nack;
    else if (kind == "garbage")
        f.kind = vn2emu::FaultKind::Garbage;
    else if (kind == "split-reply")
        f.kind = vn2emu::FaultKind::SplitReply;
    else if (kind == "drop-connection" || kind == "reset-connection")
        f.kind = vn2emu::FaultKind::DropConnection;
    else if (kind == "alive-flood")
        f.kind = vn2emu::FaultKind::AliveFlood;
    else if (kind == "bad-checksum")
        f.kind = vn2emu::FaultKind::BadChecksum;
    else if (kind == "truncated-reply")
        f.kind = vn2emu::FaultKind::TruncatedReply;
    else if (kind == "close-command" || kind == "reset-command")
        f.kind = vn2emu::FaultKind::CloseCommandConnection;
    else if (kind == "close-panel" || kind == "reset-panel")
        f.kind = vn2emu::FaultKind::ClosePanelConnection;
    else
        Fail("unknown fault kind: " + kind);
    // The reset- kinds map to the same FaultKind as their close or drop twins and differ only in
    // this flag. rfind with position 0 tests only the prefix.
    f.reset = kind.rfind("reset-", 0) == 0;
    // late-reply and nack take no value from the command line: the delay is fixed at 1000 ms and
    // the NACK text at "ERROR".
    if (f.kind == vn2emu::FaultKind::LateReply)
        f.delay = std::chrono::milliseconds(1000);
    if (f.kind == vn2emu::FaultKind::Nack)
        f.text = "ERROR";
    // The optional second part is the command and the third is the count (-1 to 1000000). A fourth
    // part fails, but only after the count has been checked.
    if (parts.size() > 1)
        f.command = parts[1];
    if (parts.size() > 2)
        f.count = static_cast<int>(ParseInt(parts[2], -1, 1000000, "fault count"));
    if (parts.size() > 3)
        Fail("bad fault: " + text);
    return f;
}

// The text with its escapes (\n, \r, \t, \\, \xHH) made into the bytes they stand for.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text is kept as a plain backslash.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        // Any other escaped character stands for itself, so "\\\\" gives one backslash and "\\q"
        // gives "q".
        const char c = text[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Only exactly two hex digits are taken: "\\x0a" gives byte 10, while "\\x4" falls
            // through to the plain case and gives "x4".
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The address `offset` places after `first` (a dotted IPv4 text that ParseArgs has checked).
std::string NthAddress(const std::string& first, int offset) {
    in_addr a{};
    inet_pton(AF_INET, first.c_str(), &a);
    a.s_addr = htonl(ntohl(a.s_addr) + static_cast<std::uint32_t>(offset));
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof text);
}

// Later options overwrite earlier ones. The exceptions are --fault and --reply, which add to one
// list in command-line order. The checks that span several options run after the loop.
Options ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument and moves i past it, so the loop does not read that value
        // again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Fail("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--address") {
            o.address = value();
        } else if (arg == "--address-per-speaker") {
            o.address_per_speaker = true;
        } else if (arg == "--report") {
            o.report_file = value();
        } else if (arg == "--port") {
            o.port = static_cast<unsigned>(ParseInt(value(), 0, 65535, "port"));
        } else if (arg == "--count") {
            o.count = static_cast<int>(ParseInt(value(), 1, 256, "count"));
        } else if (arg == "--name") {
            o.name = Unescape(value());
        } else if (arg == "--id") {
            o.id = value();
        } else if (arg == "--version") {
            o.version = value();
        } else if (arg == "--preset") {
            const std::string v = value();
            const auto comma = v.find(',');
            // A comma exactly at index 1 means the bank is one character, and it guarantees v[0]
            // exists. The number after it must be 1 to kPresetCount, so "U," fails as empty.
            if (comma != 1 || vn2emu::BankIndex(v[0]) < 0)
                Fail("--preset needs BANK,N with BANK F, U or N: " + v);
            o.preset = std::make_pair(
                v[0], static_cast<int>(ParseInt(v.substr(2), 1, vn2emu::kPresetCount, "preset number")));
        } else if (arg == "--discovery") {
            o.discovery = value();
        } else if (arg == "--discovery-port") {
            o.discovery_port = static_cast<unsigned>(ParseInt(value(), 0, 65535, "discovery port"));
        } else if (arg == "--announce") {
            const std::string v = value();
            // rfind splits at the last ':', so the address part may itself contain colons. The
            // panel port must be 1 to 65535; 0 is refused.
            const auto colon = v.rfind(':');
            if (colon == std::string::npos)
                Fail("--announce needs ADDR:PORT");
            o.announce =
                std::make_pair(v.substr(0, colon),
                               static_cast<unsigned>(ParseInt(v.substr(colon + 1), 1, 65535, "panel port")));
        } else if (arg == "--announce-repeat") {
            o.announce_repeat = static_cast<int>(ParseInt(value(), 1, 100000, "announcement count"));
        } else if (arg == "--stall-handshake") {
            o.stall_handshake = true;
        } else if (arg == "--reply") {
            const std::string v = value();
            const auto equals = v.find('=');
            if (equals == std::string::npos || equals == 0)
                Fail("--reply needs WORD=VALUE: " + v);
            // A --reply is stored as a fault that answers WORD with ACK and VALUE, and its count
            // of -1 applies it to every WORD.
            o.faults.push_back(vn2emu::Fault::ReplyTo(v.substr(0, equals), "ACK", v.substr(equals + 1), -1));
        } else if (arg == "--notification-flood") {
            o.notification_flood_ms =
                static_cast<int>(ParseInt(value(), 1, 3600000, "notification-flood interval"));
        } else if (arg == "--allow-remote-panel") {
            o.allow_remote = true;
        } else if (arg == "--fault") {
            o.faults.push_back(ParseFault(value()));
        } else if (arg == "--alive-flood") {
            o.alive_flood_ms = static_cast<int>(ParseInt(value(), 1, 3600000, "alive-flood interval"));
        } else if (arg == "--duration") {
            o.duration = static_cast<double>(ParseInt(value(), 1, 86400 * 7, "duration"));
        } else if (arg == "--latency") {
            o.latency_ms = static_cast<int>(ParseInt(value(), 0, 60000, "latency"));
        } else if (arg == "--chaos") {
            // strtoull would accept "-1" by negating it, so a leading '-' is refused outright.
            // errno is cleared first because strtoull sets it only on overflow.
            const std::string v = value();
            char* end = nullptr;
            errno = 0;
            const unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || v[0] == '-' || *end != '\0' || errno == ERANGE)
                Fail("bad chaos seed: " + v);
            o.chaos_seed = seed;
        } else if (arg == "--chaos-interval") {
            o.chaos_interval_ms = static_cast<int>(ParseInt(value(), 1, 3600000, "chaos interval"));
        } else if (arg == "--chaos-speakers") {
            o.chaos_speakers = static_cast<int>(ParseInt(value(), 1, 256, "chaos speakers"));
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else {
            Fail("unknown option: " + arg);
        }
    }
    // The speakers take consecutive ports, so the last port is port + count - 1. Example: 65530
    // with --count 8 reaches 65537 and fails. With port at most 65535 and count at most 256, the
    // unsigned sum cannot wrap.
    if (o.port != 0 && o.port + static_cast<unsigned>(o.count) - 1 > 65535)
        Fail("ports run past 65535");
    if (o.address_per_speaker) {
        in_addr first{};
        if (inet_pton(AF_INET, o.address.c_str(), &first) != 1)
            Fail("--address-per-speaker needs an IPv4 --address: " + o.address);
        // The last address must not wrap into the next network or reach a broadcast address.
        if ((ntohl(first.s_addr) & 0xFFu) + static_cast<unsigned>(o.count) - 1 > 254)
            Fail("the speakers' addresses run past " + o.address.substr(0, o.address.rfind('.')) + ".254");
    }
    return o;
}

// The report file: written whole under a temporary name, then renamed, so a reader never sees
// half of it.
void WriteReport(const std::string& path, const std::vector<vn2emu::EmulatedSpeaker*>& speakers) {
    // One line per speaker in AddSpeaker order, numbered from 1 to match the lines printed at
    // start.
    std::string text;
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        const auto* s = speakers[i];
        text += "speaker " + std::to_string(i + 1) + " " + s->Address() + ":" +
                std::to_string(s->CommandPort()) + " announced " + (s->IsAnnounced() ? "1" : "0") +
                " command " + (s->HasCommandConnection() ? "1" : "0") + " vanished " +
                (s->IsVanished() ? "1" : "0") + " disconnects " +
                std::to_string(s->CommandCount("DISCONNECT")) + "\n";
    }
    // The new text is renamed over the old report only if both the write and fclose succeed.
    // Otherwise the previous report stays in place and the ".new" file may remain.
    const std::string temporary = path + ".new";
    if (FILE* f = std::fopen(temporary.c_str(), "w")) {
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) == 0 && written)
            std::rename(temporary.c_str(), path.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseArgs(argc, argv);

    // The signals are taken by sigtimedwait below; block them before any thread starts.
    sigset_t signals;
    // Threads inherit the mask, so these four signals stay pending for every thread instead of
    // taking their default action. The main loop then collects them one at a time.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Static, so the capture-less log and chaos lambdas can reach it. It keeps lines from the
    // emulator's threads and from main from interleaving.
    static std::mutex print_mutex;
    vn2emu::EmulatorOptions eo;
    eo.allow_remote_panels = o.allow_remote;
    eo.log_commands = o.verbose;
    eo.log = [](const std::string& line) {
        std::lock_guard lock(print_mutex);
        std::cout << line << std::endl;
    };

    try {
        // The emulator is built inside the try, so a failure while setting up speakers or
        // discovery is reported and ends with status 1.
        vn2emu::SpeakerEmulator emulator(eo);
        std::vector<vn2emu::EmulatedSpeaker*> speakers;
        for (int n = 1; n <= o.count; ++n) {
            vn2emu::SpeakerConfig config;
            // Speaker 1 gets --address itself (offset 0), speaker 2 the next address, and so on.
            config.address = o.address_per_speaker ? NthAddress(o.address, n - 1) : o.address;
            config.command_port = o.port == 0 ? 0 : static_cast<std::uint16_t>(o.port + n - 1);
            // With --count 1 the name is used exactly as given; with several speakers, "Hall"
            // becomes "Hall 1", "Hall 2", and so on.
            if (!o.name.empty())
                config.state.name = o.count > 1 ? o.name + " " + std::to_string(n) : o.name;
            // An empty --id leaves speaker_id empty, which the header documents as a random UUID
            // from the emulator. The start line below prints whatever State() holds after
            // AddSpeaker.
            if (!o.id.empty())
                config.state.speaker_id = o.count > 1 ? o.id + "-" + std::to_string(n) : o.id;
            if (!o.version.empty())
                config.state.firmware_version = o.version;
            if (o.preset) {
                config.state.preset_bank = o.preset->first;
                config.state.preset = o.preset->second;
            }
            config.latency = std::chrono::milliseconds(o.latency_ms);
            config.stall_command_handshakes = o.stall_handshake;
            // The reference is kept as a pointer for announcing and for reports. These pointers
            // are used only inside this try block, while the emulator still exists.
            auto& s = emulator.AddSpeaker(config);
            // Each speaker receives every fault from --fault and --reply, in command-line order.
            for (const auto& f : o.faults)
                s.AddFault(f);
            speakers.push_back(&s);
            std::lock_guard lock(print_mutex);
            std::cout << "speaker " << n << " " << s.Address() << ":" << s.CommandPort() << " id "
                      << s.State().speaker_id << std::endl;
        }
        if (o.discovery) {
            // The port actually bound is printed, which is useful when the requested discovery
            // port was 0.
            const auto port =
                emulator.StartDiscovery(*o.discovery, static_cast<std::uint16_t>(o.discovery_port));
            std::lock_guard lock(print_mutex);
            std::cout << "discovery " << *o.discovery << ":" << port << std::endl;
        }
        for (auto* s : speakers) {
            // With no --announce nothing is sent here. announce_repeat is at least 1, and only
            // values above 1 take the repeating path.
            if (o.announce && o.announce_repeat > 1)
                s->AnnounceRepeatedly(o.announce->first, static_cast<std::uint16_t>(o.announce->second),
                                      o.announce_repeat);
            else if (o.announce)
                s->AnnounceTo(o.announce->first, static_cast<std::uint16_t>(o.announce->second));
            if (o.alive_flood_ms > 0)
                s->StartAliveFlood(std::chrono::milliseconds(o.alive_flood_ms));
            if (o.notification_flood_ms > 0)
                s->StartNotificationFlood(std::chrono::milliseconds(o.notification_flood_ms));
        }
        std::uint64_t chaos_runs = 0;
        bool chaos_on = false;
        // Each start uses the base seed plus the number of earlier starts: the first uses SEED,
        // the first restart after SIGUSR2 uses SEED+1, then SEED+2. It is called only when
        // chaos_seed is set, which keeps the dereference valid.
        const auto start_chaos = [&] {
            vn2emu::ChaosOptions chaos;
            chaos.seed = *o.chaos_seed + chaos_runs++;
            chaos.mean_interval = std::chrono::milliseconds(o.chaos_interval_ms);
            chaos.misbehaving = o.chaos_speakers;
            chaos.report = [](const std::string& line) {
                std::lock_guard lock(print_mutex);
                std::cout << line << std::endl;
            };
            {
                std::lock_guard lock(print_mutex);
                std::cout << "chaos seed " << chaos.seed << std::endl;
            }
            emulator.StartChaos(chaos);
            chaos_on = true;
        };
        if (o.chaos_seed)
            start_chaos();

        // Computed even without --duration. It is compared only when duration is above 0.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<long long>(o.duration * 1000));
        for (;;) {
            if (!o.report_file.empty())
                WriteReport(o.report_file, speakers);
            timespec wait{0, 200 * 1000 * 1000};
            // Wakes at least every 200 ms so the report stays fresh. A timeout or an interruption
            // returns -1, which matches none of the signals and counts as "no signal".
            const int sig = sigtimedwait(&signals, nullptr, &wait);
            if (sig == SIGINT || sig == SIGTERM)
                break;
            // SIGUSR1 is ignored while chaos is off, and SIGUSR2 is ignored while chaos runs or
            // when --chaos was not given, so repeated signals do not stack.
            if (sig == SIGUSR1 && chaos_on) {
                emulator.StopChaos();
                chaos_on = false;
                std::lock_guard lock(print_mutex);
                std::cout << "chaos stopped" << std::endl;
            } else if (sig == SIGUSR2 && o.chaos_seed && !chaos_on) {
                start_chaos();
            }
            // Checked after every wake, so the run ends at most about 200 ms after the duration
            // expires.
            if (o.duration > 0 && std::chrono::steady_clock::now() >= end)
                break;
        }
        // What the speakers saw up to the very end (the last "DISCONNECT"s included).
        if (!o.report_file.empty())
            WriteReport(o.report_file, speakers);
        // Called only after the final report, so that report reflects the speakers before they
        // shut down.
        emulator.Stop();
    } catch (const std::exception& e) {
        std::cerr << "vn2-speaker-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
