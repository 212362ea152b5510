// Builds a Windows .ico file from a text picture, so that icons are made at build time from
// sources kept in the repository. The source:
//
//   # a comment
//   color . 00000000        one character per colour, as AARRGGBB (alpha 00: transparent)
//   color X FF2050C0
//   image 32 32 8 2         width, height, bits per pixel (8 or 32), scale: the rows that follow
//   ..XX..                  are width/scale characters wide and height/scale rows high
//
// Images with 8 bits per pixel use the picture's colours as their palette (at most 256).
// An output file named .bmp gets the one image as a 24-bit bitmap file (alpha dropped).
// Usage: zt_icongen source.txt out.ico|out.bmp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One picture as declared and drawn. The encoders index rows without checking, so main must first
// have confirmed height/scale rows of width/scale characters, each with a known colour.
struct Image
{
    int width = 0;
    int height = 0;
    int bits = 32;
    int scale = 1;
    std::vector<std::string> rows;
};

// Writes the low byte first whatever the host's byte order, as the icon and bitmap formats
// require.
void Put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The low half goes first, so the colour FF2050C0 comes out as C0 50 20 FF: blue, green, red,
// alpha.
void Put32(std::string& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

[[noreturn]] void Fail(const std::string& source, int line, const std::string& why)
{
    std::cerr << source << ":" << line << ": " << why << "\n";
    std::exit(1);
}

// One image as stored in an icon: a bitmap header with doubled height, the colour table (8 bits),
// the colour rows bottom-up, then the transparency mask rows.
std::string Encode(const Image& image, const std::map<char, uint32_t>& colors, const std::vector<char>& order)
{
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height * 2));
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(image.bits));
    Put32(out, 0);
    // Rows are padded to whole 4-byte units. A width of 18 at 8 bits gives (144 + 31) / 32 = 5
    // units, or 20 bytes, and its mask row takes 4.
    const int colorStride = ((image.width * image.bits + 31) / 32) * 4;
    const int maskStride = ((image.width + 31) / 32) * 4;
    Put32(out, static_cast<uint32_t>((colorStride + maskStride) * image.height));
    Put32(out, 0);
    Put32(out, 0);
    // The palette is written with all 256 entries even when fewer colours are declared; the rest
    // are zero.
    Put32(out, image.bits == 8 ? 256 : 0);
    Put32(out, 0);
    std::map<char, int> index;
    if (image.bits == 8)
    {
        for (size_t i = 0; i < 256; ++i)
        {
            // Palette positions follow the order of the color lines, and index records them for
            // the pixel rows. Alpha is dropped here, so an 8-bit image shows transparency through
            // its mask only.
            const uint32_t argb = i < order.size() ? colors.at(order[i]) : 0;
            Put32(out, argb & 0x00FFFFFF);  // blue, green, red, reserved
            if (i < order.size())
            {
                index[order[i]] = static_cast<int>(i);
            }
        }
    }
    // Integer division repeats each character over a scale by scale square: at scale 2, columns 4
    // and 5 both read character 2.
    const auto pixel = [&](int x, int y) { return image.rows[y / image.scale][x / image.scale]; };
    for (int y = image.height - 1; y >= 0; --y)
    {
        std::string row;
        for (int x = 0; x < image.width; ++x)
        {
            const char c = pixel(x, y);
            if (image.bits == 8)
            {
                row += static_cast<char>(index.at(c));
            }
            else
            {
                Put32(row, colors.at(c));
            }
        }
        row.resize(colorStride, '\0');
        out += row;
    }
    for (int y = image.height - 1; y >= 0; --y)
    {
        std::string row(maskStride, '\0');
        for (int x = 0; x < image.width; ++x)
        {
            // A set mask bit means transparent, and only alpha 00 sets it. The leftmost pixel is
            // the highest bit, so x = 10 sets 0x20 in byte 1.
            if ((colors.at(pixel(x, y)) >> 24) == 0)
            {
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out += row;
    }
    return out;
}

// A bitmap file: the file header, then a 24-bit DIB with its rows bottom-up.
std::string EncodeBitmapFile(const Image& image, const std::map<char, uint32_t>& colors)
{
    // Three bytes per pixel rarely end on a 4-byte boundary: width 5 needs 15 bytes and is padded
    // to 16.
    const int stride = ((image.width * 24 + 31) / 32) * 4;
    const uint32_t bitsSize = static_cast<uint32_t>(stride * image.height);
    std::string out = "BM";
    Put32(out, 14 + 40 + bitsSize);
    Put32(out, 0);
    // Pixel data starts after the 14-byte file header and the 40-byte bitmap header. The height
    // below is not doubled, as no mask follows.
    Put32(out, 14 + 40);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, bitsSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y)
    {
        std::string row;
        for (int x = 0; x < image.width; ++x)
        {
            const uint32_t argb = colors.at(image.rows[y / image.scale][x / image.scale]);
            row += static_cast<char>(argb & 0xFF);
            row += static_cast<char>((argb >> 8) & 0xFF);
            row += static_cast<char>((argb >> 16) & 0xFF);
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

bool WriteFile(const char* path, const std::string& data)
{
    // Binary mode keeps bytes equal to a newline from being translated. A stream that failed to
    // open also fails the write, so one test covers both.
    std::ofstream out(path, std::ios::binary);
    if (!out.write(data.data(), static_cast<std::streamsize>(data.size())))
    {
        std::cerr << path << ": cannot write\n";
        return false;
    }
    return true;
}

}  // namespace

// Parses and checks the whole source before encoding, so a bad picture leaves the output file
// untouched. Exit status is 2 for wrong usage and 1 when Fail or a write error ends the run.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zt_icongen source.txt out.ico\n";
        return 2;
    }
    const std::string source = argv[1];
    std::ifstream in(source);
    if (!in)
    {
        Fail(source, 0, "cannot open");
    }
    std::map<char, uint32_t> colors;
    // The map sorts by character, so the declaration order that the palette needs is kept
    // separately.
    std::vector<char> order;
    std::vector<Image> images;
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // The comment test comes first, so a picture row cannot begin with '#'.
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "color")
        {
            std::string key;
            std::string value;
            words >> key >> value;
            if (key.size() != 1 || value.size() != 8 || colors.count(key[0]))
            {
                Fail(source, number, "bad or repeated colour");
            }
            colors[key[0]] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
            order.push_back(key[0]);
        }
        else if (word == "image")
        {
            Image image;
            words >> image.width >> image.height >> image.bits >> image.scale;
            // Sides stop at 256 because the icon directory has one byte for each. The scale must
            // divide both sides, or the last row or column would need part of a character.
            if (!words || image.width <= 0 || image.width > 256 || image.height <= 0 || image.height > 256 ||
                (image.bits != 8 && image.bits != 32) || image.scale <= 0 || image.width % image.scale ||
                image.height % image.scale)
            {
                Fail(source, number, "expected: image WIDTH HEIGHT 8|32 SCALE");
            }
            if (image.bits == 8 && order.size() > 256)
            {
                Fail(source, number, "more than 256 colours for an 8-bit image");
            }
            images.push_back(image);
        }
        else
        {
            if (images.empty())
            {
                Fail(source, number, "picture row before any image line");
            }
            Image& image = images.back();
            // The whole line counts, trailing spaces included. A width of 32 at scale 2 needs
            // exactly 16 characters.
            if (static_cast<int>(line.size()) != image.width / image.scale)
            {
                Fail(source, number, "row has the wrong width");
            }
            for (char c : line)
            {
                // Only colours declared so far are known, so color lines must come before the rows
                // that use them.
                if (!colors.count(c))
                {
                    Fail(source, number, std::string("unknown colour '") + c + "'");
                }
            }
            image.rows.push_back(line);
        }
    }
    for (const Image& image : images)
    {
        // Rows can be counted only once the input has ended, so this error carries the number of
        // the last line.
        if (static_cast<int>(image.rows.size()) != image.height / image.scale)
        {
            Fail(source, number, "an image has the wrong number of rows");
        }
    }
    if (images.empty())
    {
        Fail(source, number, "no image");
    }
    const std::string target = argv[2];
    // The match is case-sensitive, so any other ending, ".BMP" included, produces an icon. A
    // bitmap also ignores the declared bits per pixel.
    if (target.size() > 4 && target.compare(target.size() - 4, 4, ".bmp") == 0)
    {
        if (images.size() != 1)
        {
            Fail(source, number, "a bitmap holds exactly one image");
        }
        return WriteFile(argv[2], EncodeBitmapFile(images[0], colors)) ? 0 : 1;
    }
    // Images are encoded first because the directory in front of them states their sizes and
    // offsets.
    std::vector<std::string> encoded;
    for (const Image& image : images)
    {
        encoded.push_back(Encode(image, colors, order));
    }
    std::string file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<uint16_t>(images.size()));
    // The directory takes 6 bytes plus 16 per image, so with two images the first starts at byte
    // 38.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        const Image& image = images[i];
        // One byte cannot hold 256, so the format writes it as 0.
        file += static_cast<char>(image.width == 256 ? 0 : image.width);
        file += static_cast<char>(image.height == 256 ? 0 : image.height);
        file += static_cast<char>(0);  // colour count: 0 for 256 colours and more
        file += static_cast<char>(0);
        Put16(file, 1);
        Put16(file, static_cast<uint16_t>(image.bits));
        Put32(file, static_cast<uint32_t>(encoded[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(encoded[i].size());
    }
    // The images must follow in directory order, as the offsets above were summed that way.
    for (const std::string& image : encoded)
    {
        file += image;
    }
    return WriteFile(argv[2], file) ? 0 : 1;
}
