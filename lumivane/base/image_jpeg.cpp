// JPEG encoding with libjpeg-turbo through the libjpeg API, which states every setting that the
// files depend on (TurboJPEG's API would also take some from environment variables). A tall
// picture is encoded in strips side by side, joined by restart markers.
#include "lumivane/base/image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <future>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "lumivane/base/kept_threads.h"
#include "lumivane/base/os.h"

namespace lumivane {
namespace {

// Above this quality the colour keeps full resolution (4:4:4); at it and below, the colour is
// stored at half resolution both ways (4:2:0), where the eye does not miss it.
constexpr int FULL_COLOUR_ABOVE = 90;

// A picture is cut into strips of at least STRIP_ROWS rows, at most MOST_STRIPS of them, each
// encoded on a thread of its own. The cut depends on the picture alone, so a picture makes the
// same file on every machine.
constexpr int STRIP_ROWS = 256;
constexpr int MOST_STRIPS = 4;
// JPEG counts the coding units between restart markers in 16 bits.
constexpr long LONGEST_RESTART_INTERVAL = 65535;

// One compression, whose parts libjpeg reaches through `info`. libjpeg reports a failure by
// calling error_exit, which must not return: it jumps back to `failed`.
struct Compression {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf failed{};
    std::string out;  // the JPEG, grown as libjpeg fills it

    Compression();
    ~Compression() { jpeg_destroy_compress(&info); }  // also after a failed jpeg_create_compress
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;

    // Makes `out` `size` bytes long, the first `kept` of them written, and hands libjpeg the
    // rest. Running out of memory is a libjpeg failure here: no exception may cross its code.
    void make_room(std::size_t size, std::size_t kept) {
        bool made = true;
        try {
            out.resize(size);
        } catch (const std::bad_alloc&) {
            made = false;
        }
        if (!made)  // outside the handler, so that the jump leaves no exception behind
            ERREXIT(&info, JERR_OUT_OF_MEMORY);
        destination.next_output_byte = reinterpret_cast<JOCTET*>(out.data() + kept);
        destination.free_in_buffer = size - kept;
    }
};

template <class Info>
Compression& compression_of(Info info) {
    return *static_cast<Compression*>(info->client_data);
}

Compression::Compression() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr info) { std::longjmp(compression_of(info).failed, 1); };
    errors.output_message = [](j_common_ptr) {};  // warnings are no failures; there is no console
    info.client_data = this;
    // Room for a still at quality 95 most of the time; twice as much whenever it runs out.
    destination.init_destination = [](j_compress_ptr info) {
        compression_of(info).make_room(
            std::size_t{info->image_width} * info->image_height / 2 + 4096, 0);
    };
    destination.empty_output_buffer = [](j_compress_ptr info) -> boolean {
        Compression& self = compression_of(info);
        self.make_room(2 * self.out.size(), self.out.size());
        return TRUE;
    };
    destination.term_destination = [](j_compress_ptr info) {
        Compression& self = compression_of(info);
        self.out.resize(self.out.size() - self.destination.free_in_buffer);
    };
}

// Runs libjpeg over `rows` rows of `image` from `top` on, as a picture of its own; false when
// it failed. Nothing between here and libjpeg's jump back holds anything to destroy: the state
// that outlives the jump is all in `c`.
bool compress(Compression& c, const Image& image, int top, int rows, int quality) {
    if (setjmp(c.failed))
        return false;
    jpeg_create_compress(&c.info);
    c.info.dest = &c.destination;
    c.info.image_width = static_cast<JDIMENSION>(image.width);
    c.info.image_height = static_cast<JDIMENSION>(rows);
    c.info.input_components = 3;
    c.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.info);  // baseline, Huffman coded, standard tables, JFIF, YCbCr
    c.info.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&c.info, quality, TRUE);  // TRUE: tables a baseline decoder reads
    if (quality > FULL_COLOUR_ABOVE)
        c.info.comp_info[0].h_samp_factor = c.info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // libjpeg only reads the rows it is given, though it takes them as writable.
        JSAMPROW row =
            const_cast<JSAMPROW>(image.row(top + static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

std::string encode_rows(const Image& image, int top, int rows, int quality) {
    Compression c;
    if (!compress(c, image, top, rows, quality)) {
        char message[JMSG_LENGTH_MAX] = "";
        c.errors.format_message(reinterpret_cast<j_common_ptr>(&c.info), message);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + message);
    }
    return std::move(c.out);
}

// Strips given to the kept threads. They read the caller's picture, so none may outlive this
// object: it sees them all done, also when it goes because something failed.
struct Pending {
    std::vector<std::future<std::string>> strips;

    Pending() = default;
    ~Pending() {
        if (!strips.empty())
            KeptThreads::shared().help();
        for (auto& strip : strips)
            if (strip.valid())
                strip.wait();
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
};

int octet(char c) {
    return static_cast<unsigned char>(c);
}

// The marker segments of a JPEG that libjpeg wrote, from after its start of image up to its
// picture data: each a marker and a length that counts itself, then the rest; the start of scan
// comes last.
std::vector<std::string_view> header_segments(std::string_view jpeg) {
    std::vector<std::string_view> segments;
    for (std::size_t at = 2; segments.empty() || octet(segments.back()[1]) != 0xDA;) {
        if (at + 4 > jpeg.size())
            throw std::logic_error("a JPEG without a start of scan");
        const std::size_t length = octet(jpeg[at + 2]) << 8 | octet(jpeg[at + 3]);
        segments.push_back(jpeg.substr(at, 2 + length));
        at += 2 + length;
    }
    return segments;
}

// One JPEG, `height` rows tall, of strips that were encoded each as a picture of its own: the
// first strip's headers, told the whole height and that a restart marker follows every
// `interval` coding units (a strip's), then each strip's picture data with a restart marker
// between each two, and the end of image. A restart marker resets the decoder as the start of a
// picture does, so each strip decodes as it did alone.
std::string joined(const std::vector<std::string>& strips, int height, long interval) {
    std::size_t size = 0;
    for (const std::string& strip : strips)
        size += strip.size();
    std::string out;
    out.reserve(size);  // one strip's headers leave room enough for the markers added
    out += strips.front().substr(0, 2);  // start of image
    for (const std::string_view segment : header_segments(strips.front())) {
        if (octet(segment[1]) == 0xC0) {  // start of frame: marker, length, precision, height
            out += segment.substr(0, 5);
            out += {static_cast<char>(height >> 8), static_cast<char>(height)};
            out += segment.substr(7);
            continue;
        }
        if (octet(segment[1]) == 0xDA) {  // before the start of scan: the restart interval
            out += std::string_view("\xFF\xDD\0\4", 4);  // its marker and length
            out += {static_cast<char>(interval >> 8), static_cast<char>(interval)};
        }
        out += segment;
    }
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const std::string_view strip = strips[i];
        const std::string_view scan = header_segments(strip).back();
        const std::size_t data = scan.data() + scan.size() - strip.data();
        if (i > 0)
            out += {'\xFF', static_cast<char>(0xD0 + (i - 1) % 8)};  // restart markers 0 to 7
        out += strip.substr(data, strip.size() - 2 - data);          // up to its end of image
    }
    return out + "\xFF\xD9";
}

}  // namespace

std::string encode_jpeg(const Image& image, int quality) {
    if (image.channels != 3 || image.width <= 0 || image.height <= 0)
        throw std::runtime_error("JPEG needs a non-empty RGB image");
    // libjpeg-turbo as built for Windows keeps its choice of SIMD code in one variable for all
    // threads, set by the first compression: that one runs before any other can start.
    [[maybe_unused]] static const bool simd_chosen =
        !encode_rows(Image(8, 8), 0, 8, quality).empty();

    // Strips of whole rows of coding units, which are 8 x 8 pixels, or 16 x 16 where the colour
    // has half the resolution.
    const int unit = quality > FULL_COLOUR_ABOVE ? 8 : 16;
    const int unit_rows = (image.height + unit - 1) / unit;
    const int cuts = std::clamp(image.height / STRIP_ROWS, 1, MOST_STRIPS);
    const int per_strip = (unit_rows + cuts - 1) / cuts;  // rows of units
    const long interval = static_cast<long>((image.width + unit - 1) / unit) * per_strip;
    if (per_strip == unit_rows || interval > LONGEST_RESTART_INTERVAL)
        return encode_rows(image, 0, image.height, quality);

    const int rows = per_strip * unit;
    Pending later;
    for (int top = rows; top < image.height; top += rows)
        later.strips.push_back(KeptThreads::shared().run([&image, top, rows, quality] {
            return encode_rows(image, top, std::min(rows, image.height - top), quality);
        }));
    std::vector<std::string> strips{encode_rows(image, 0, rows, quality)};
    KeptThreads::shared().help();
    for (auto& strip : later.strips)
        strips.push_back(strip.get());
    return joined(strips, image.height, interval);
}

void write_jpeg(const std::filesystem::path& path, const Image& image, int quality) {
    write_file(path, encode_jpeg(image, quality));
}

}  // namespace lumivane
