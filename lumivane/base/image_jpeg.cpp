// JPEG encoding with libjpeg-turbo through the libjpeg API, which states every setting that the
// files depend on (TurboJPEG's API would also take some from environment variables).
#include "lumivane/base/image.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <stdexcept>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "lumivane/base/os.h"

namespace lumivane {
namespace {

// Above this quality the colour keeps full resolution (4:4:4); at it and below, the colour is
// stored at half resolution both ways (4:2:0), where the eye does not miss it.
constexpr int FULL_COLOUR_ABOVE = 90;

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

// Runs libjpeg over `image`; false when it failed. Nothing between here and libjpeg's jump back
// holds anything to destroy: the state that outlives the jump is all in `c`.
bool compress(Compression& c, const Image& image, int quality) {
    if (setjmp(c.failed))
        return false;
    jpeg_create_compress(&c.info);
    c.info.dest = &c.destination;
    c.info.image_width = static_cast<JDIMENSION>(image.width);
    c.info.image_height = static_cast<JDIMENSION>(image.height);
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
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

std::string encode_jpeg(const Image& image, int quality) {
    if (image.channels != 3 || image.width <= 0 || image.height <= 0)
        throw std::runtime_error("JPEG needs a non-empty RGB image");
    Compression c;
    if (!compress(c, image, quality)) {
        char message[JMSG_LENGTH_MAX] = "";
        c.errors.format_message(reinterpret_cast<j_common_ptr>(&c.info), message);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + message);
    }
    return std::move(c.out);
}

void write_jpeg(const std::filesystem::path& path, const Image& image, int quality) {
    write_file(path, encode_jpeg(image, quality));
}

}  // namespace lumivane
