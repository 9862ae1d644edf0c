/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerWriter.cpp --
 *
 *	Writes a synthetic series as an Eiger 16M collection: the NeXus tree
 *	Dectris writes in the master (the detector's geometry with units,
 *	detectorSpecific's pixel mask, image counts and count cutoff, the
 *	beam's wavelength, the goniometer's omega), and the frames in data
 *	files of framesPerFile frames, a frame a chunk, compressed with
 *	bitshuffle+LZ4 by our own codec and written as chunks, so that no
 *	filter plugin is needed to write them.
 *
 *	The spots come from the series as for ADSC frames; its geometry is
 *	kept in pixels (the beam centre, and the distance scaled to 75 um
 *	pixels, so that the rings fall where the spots are). Pixels between
 *	modules hold all bits set and are masked as gaps; a few dead pixels
 *	read 0 and the series' hot pixels are masked as hot.
 */

#include "eigerWriter.h"
#include "eigerReader.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const double PIXEL_M = 75e-6;
const int MODULE_WIDTH = 1030, MODULE_HEIGHT = 514;
const int GAP_COLUMNS = 10, GAP_ROWS = 37;
/* Bits of the NeXus pixel mask. */
const uint32_t MASK_BIT_GAP = 1, MASK_BIT_DEAD = 2, MASK_BIT_HOT = 8;
/* Counts at which the count rate correction stops, by bits a pixel. */
const uint32_t CUTOFF_32 = 1048575, CUTOFF_16 = 65534;
const double EXPOSURE_S = 1.0;

/* Whether a pixel lies between modules. */
bool
inGap(int column, int row)
{
    return column % (MODULE_WIDTH + GAP_COLUMNS) >= MODULE_WIDTH
	    || row % (MODULE_HEIGHT + GAP_ROWS) >= MODULE_HEIGHT;
}

/* The pixel mask: gaps, a few dead pixels, the series' hot ones. */
std::vector<uint32_t>
pixelMask(const SyntheticSeries &series)
{
    int width = series.options.width, height = series.options.height;
    std::vector<uint32_t> mask((size_t) width * height, 0);
    for (int row = 0; row < height; row++) {
	for (int column = 0; column < width; column++) {
	    if (inGap(column, row)) {
		mask[(size_t) row * width + column] = MASK_BIT_GAP;
	    }
	}
    }
    uint64_t state = series.options.seed * 0x9e3779b97f4a7c15ULL + 11;
    int64_t n = (int64_t) width * height;
    for (int k = 0; k < 3 + (int) (n / 200000); k++) {
	state = state * 6364136223846793005ULL + 1442695040888963407ULL;
	int64_t index = (int64_t) ((state >> 11) % (uint64_t) n);
	mask[(size_t) index] |= MASK_BIT_DEAD;
    }
    for (const SyntheticHotPixel &hot : series.hotPixels) {
	mask[(size_t) hot.index] |= MASK_BIT_HOT;
    }
    return mask;
}

/* Errors of the writer, naming the file. */
bool
writeFailure(std::string *errorPtr, const std::string &path, const char *what)
{
    *errorPtr = "cannot write \"" + path + "\": " + what;
    return false;
}

/*
 * A stand-in for the bitshuffle filter, registered so that datasets can
 * name it without its plugin: we write their chunks compressed already,
 * so it is never run.
 */
size_t
refuseFilter(unsigned, size_t, const unsigned[], size_t, size_t *, void **)
{
    return 0;
}

void
registerBitshuffle()
{
    static const H5Z_class2_t filter = {
	H5Z_CLASS_T_VERS, (H5Z_filter_t) EIGER_FILTER_BITSHUFFLE_LZ4, 1, 1,
	"bitshuffle; see https://github.com/kiyo-masui/bitshuffle", NULL, NULL,
	refuseFilter
    };
    /* Asking whether it is there would load a plugin: just take its place. */
    H5Zregister(&filter);
}

/* The groups along path, each made with its NeXus class if new. */
hid_t
makeGroup(hid_t file, const char *path, const char *nxClass)
{
    hid_t group = H5Lexists(file, path, H5P_DEFAULT) > 0
	    ? H5Gopen2(file, path, H5P_DEFAULT)
	    : H5Gcreate2(file, path, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, strlen(nxClass));
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t attribute = H5Acreate2(group, "NX_class", type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, nxClass);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
    return group;
}

void
putStringAttribute(hid_t object, const char *name, const char *value)
{
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, strlen(value));
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, value);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

void
putIntAttribute(hid_t object, const char *name, int value)
{
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t attribute = H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT,
	    H5P_DEFAULT);
    H5Awrite(attribute, H5T_NATIVE_INT, &value);
    H5Aclose(attribute);
    H5Sclose(space);
}

/* A dataset of n values of fileType from memType, with units if given. */
void
putValues(hid_t group, const char *name, hid_t fileType, hid_t memType,
    const void *values, hsize_t n, bool scalar, const char *units)
{
    hid_t space = scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, NULL);
    hid_t dataset = H5Dcreate2(group, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT,
	    H5P_DEFAULT);
    H5Dwrite(dataset, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    if (units != NULL) {
	putStringAttribute(dataset, "units", units);
    }
    H5Dclose(dataset);
    H5Sclose(space);
}

void
putFloat(hid_t group, const char *name, double value, const char *units)
{
    float single = (float) value;
    putValues(group, name, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, &single, 1, true, units);
}

void
putCount(hid_t group, const char *name, uint32_t value)
{
    putValues(group, name, H5T_STD_U32LE, H5T_NATIVE_UINT32, &value, 1, true, NULL);
}

void
putString(hid_t group, const char *name, const char *value)
{
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, strlen(value));
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t dataset = H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT,
	    H5P_DEFAULT);
    H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, value);
    H5Dclose(dataset);
    H5Sclose(space);
    H5Tclose(type);
}

/* The pixel mask, deflated: libhdf5 reads that without a plugin. */
void
putPixelMask(hid_t group, const std::vector<uint32_t> &mask, int width, int height)
{
    hsize_t dims[2] = {(hsize_t) height, (hsize_t) width};
    hsize_t chunk[2] = {(hsize_t) std::min(height, 256), (hsize_t) width};
    hid_t space = H5Screate_simple(2, dims, NULL);
    hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, 2, chunk);
    H5Pset_deflate(create, 1);
    hid_t dataset = H5Dcreate2(group, "pixel_mask", H5T_STD_U32LE, space, H5P_DEFAULT,
	    create, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, mask.data());
    H5Dclose(dataset);
    H5Pclose(create);
    H5Sclose(space);
}

/* A goniometer axis: each frame's start, its end and the step. */
void
putAxis(hid_t group, const char *name, const SyntheticOptions &options, bool moves)
{
    std::vector<double> start((size_t) options.frames), end((size_t) options.frames);
    double step = moves ? options.oscRange : 0.0;
    for (int k = 0; k < options.frames; k++) {
	start[(size_t) k] = moves ? seriesFrameStart(options, k + 1) : 0.0;
	end[(size_t) k] = start[(size_t) k] + step;
    }
    std::string axis = name;
    putValues(group, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, start.data(),
	    start.size(), false, "degree");
    putValues(group, (axis + "_end").c_str(), H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE,
	    end.data(), end.size(), false, "degree");
    putValues(group, (axis + "_range_average").c_str(), H5T_IEEE_F64LE,
	    H5T_NATIVE_DOUBLE, &step, 1, true, "degree");
    double total = step * options.frames;
    putValues(group, (axis + "_range_total").c_str(), H5T_IEEE_F64LE,
	    H5T_NATIVE_DOUBLE, &total, 1, true, "degree");
}

/* The master's tree but /entry/data: instrument, detector, sample. */
void
putInstrument(hid_t file, const SyntheticSeries &series, const EigerWriterOptions &options,
    const std::vector<uint32_t> &mask)
{
    const SyntheticOptions &o = series.options;
    const SyntheticGeometry &g = series.geometry;
    hid_t entry = makeGroup(file, "/entry", "NXentry");
    putString(entry, "definition", "NXmx");
    hid_t instrument = makeGroup(file, "/entry/instrument", "NXinstrument");
    hid_t beam = makeGroup(file, "/entry/instrument/beam", "NXbeam");
    putFloat(beam, "incident_wavelength", g.wavelengthA, "angstrom");
    hid_t detector = makeGroup(file, "/entry/instrument/detector", "NXdetector");
    putFloat(detector, "beam_center_x", g.beamColumn, "pixel");
    putFloat(detector, "beam_center_y", g.beamRow, "pixel");
    putCount(detector, "bit_depth_image", (uint32_t) options.bits);
    putCount(detector, "bit_depth_readout", 12);
    putFloat(detector, "count_time", EXPOSURE_S - 3e-6, "s");
    putCount(detector, "countrate_correction_applied", 1);
    putString(detector, "description", "Dectris EIGER X 16M");
    /* The series' pixels are g.pixelMm; ours are 75 um: keep the angles. */
    putFloat(detector, "detector_distance", g.distanceMm * 1e-3 * PIXEL_M * 1e3 / g.pixelMm, "m");
    putString(detector, "detector_number", "E-32-0100");
    putFloat(detector, "detector_readout_time", 3e-6, "s");
    putFloat(detector, "frame_time", EXPOSURE_S, "s");
    putCount(detector, "pixel_mask_applied", 1);
    putCount(detector, "saturation_value",
	    options.bits == 16 ? CUTOFF_16 : CUTOFF_32);
    putString(detector, "sensor_material", "Si");
    putFloat(detector, "sensor_thickness", 450e-6, "m");
    putFloat(detector, "threshold_energy", 6329.0, "eV");
    putFloat(detector, "x_pixel_size", PIXEL_M, "m");
    putFloat(detector, "y_pixel_size", PIXEL_M, "m");
    hid_t specific = makeGroup(file, "/entry/instrument/detector/detectorSpecific",
	    "NXcollection");
    putCount(specific, "countrate_correction_count_cutoff",
	    options.bits == 16 ? CUTOFF_16 : CUTOFF_32);
    putCount(specific, "nimages", (uint32_t) o.frames);
    putCount(specific, "ntrigger", 1);
    putCount(specific, "nframes_sum", 1);
    putCount(specific, "x_pixels_in_detector", (uint32_t) o.width);
    putCount(specific, "y_pixels_in_detector", (uint32_t) o.height);
    putString(specific, "software_version", "makeframe");
    putPixelMask(specific, mask, o.width, o.height);
    hid_t goniometer = makeGroup(file, "/entry/instrument/detector/goniometer",
	    "NXtransformations");
    putAxis(goniometer, "two_theta", o, false);
    hid_t sample = makeGroup(file, "/entry/sample", "NXsample");
    hid_t sampleGoniometer = makeGroup(file, "/entry/sample/goniometer",
	    "NXtransformations");
    putAxis(sampleGoniometer, "omega", o, true);
    putAxis(sampleGoniometer, "kappa", o, false);
    putAxis(sampleGoniometer, "phi", o, false);
    for (hid_t group : {sampleGoniometer, sample, goniometer, specific, detector, beam,
	    instrument, entry}) {
	H5Gclose(group);
    }
}

/* Frame frameNumber of the series with the detector's gaps and dead pixels. */
void
detectorFrame(const SyntheticSeries &series, int frameNumber, int bits,
    const std::vector<uint32_t> &mask, std::vector<uint16_t> *scratch,
    std::vector<uint8_t> *elements)
{
    makeSeriesFrame(series, frameNumber, scratch);
    size_t n = scratch->size();
    int bytes = bits / 8;
    uint32_t allSet = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t cutoff = bits == 16 ? CUTOFF_16 : CUTOFF_32;
    elements->resize(n * bytes);
    for (size_t i = 0; i < n; i++) {
	uint32_t value = (*scratch)[i];
	if (value == 65535) {
	    value = cutoff;		/* the series' overload */
	}
	if (mask[i] & MASK_BIT_GAP) {
	    value = allSet;
	} else if (mask[i] & MASK_BIT_DEAD) {
	    value = 0;
	}
	for (int b = 0; b < bytes; b++) {
	    (*elements)[i * bytes + b] = (uint8_t) (value >> (8 * b));
	}
    }
}

/*
 * A frames x rows x columns dataset name in loc holding frames first ..
 * first + count - 1 (from 0), a chunk each, written compressed.
 */
bool
putFrames(hid_t loc, const char *name, const SyntheticSeries &series, int first,
    int count, int bits, const std::vector<uint32_t> &mask, const std::string &path,
    std::string *errorPtr)
{
    const SyntheticOptions &o = series.options;
    hsize_t dims[3] = {(hsize_t) count, (hsize_t) o.height, (hsize_t) o.width};
    hsize_t chunk[3] = {1, (hsize_t) o.height, (hsize_t) o.width};
    /* As Dectris gives them: version 0.2, element size, default block, LZ4. */
    const unsigned values[5] = {0, 2, (unsigned) bits / 8, 0, 2};
    hid_t space = H5Screate_simple(3, dims, NULL);
    hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, 3, chunk);
    H5Pset_filter(create, EIGER_FILTER_BITSHUFFLE_LZ4, H5Z_FLAG_OPTIONAL, 5, values);
    hid_t dataset = H5Dcreate2(loc, name, bits == 16 ? H5T_STD_U16LE : H5T_STD_U32LE,
	    space, H5P_DEFAULT, create, H5P_DEFAULT);
    H5Pclose(create);
    H5Sclose(space);
    if (dataset < 0) {
	return writeFailure(errorPtr, path, "the dataset cannot be made");
    }
    /* The collection's numbers, from 1, of its first and last frame. */
    putIntAttribute(dataset, "image_nr_low", first + 1);
    putIntAttribute(dataset, "image_nr_high", first + count);
    std::vector<uint16_t> scratch;
    std::vector<uint8_t> elements, compressed;
    bool ok = true;
    for (int k = 0; k < count && ok; k++) {
	detectorFrame(series, first + k + 1, bits, mask, &scratch, &elements);
	encodeBitshuffleLz4(elements.data(), (int64_t) scratch.size(), bits / 8, 0,
		&compressed);
	hsize_t offset[3] = {(hsize_t) k, 0, 0};
	ok = H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, offset, compressed.size(),
		compressed.data()) >= 0;
    }
    H5Dclose(dataset);
    return ok || writeFailure(errorPtr, path, "a frame's chunk cannot be written");
}

} // namespace

/*
 * writeEigerCollection --
 *
 *	Writes the series as NAME_master.h5 and its data files, or as
 *	NAME.nxs with the data inside; false, with the message in
 *	*errorPtr, when a file cannot be written.
 */

bool
writeEigerCollection(const std::string &name, const SyntheticSeries &series,
    const EigerWriterOptions &options, std::string *errorPtr)
{
    H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
    registerBitshuffle();
    const SyntheticOptions &o = series.options;
    std::vector<uint32_t> mask = pixelMask(series);
    std::string masterPath = name + (options.nexus ? ".nxs" : "_master.h5");
    hid_t master = H5Fcreate(masterPath.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (master < 0) {
	return writeFailure(errorPtr, masterPath, "it cannot be created");
    }
    putInstrument(master, series, options, mask);
    hid_t data = makeGroup(master, "/entry/data", "NXdata");
    size_t slash = name.rfind('/');
    std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
    bool ok = true;
    for (int first = 0, k = 1; first < o.frames && ok; first += options.framesPerFile, k++) {
	int count = std::min(options.framesPerFile, o.frames - first);
	char link[32];
	snprintf(link, sizeof(link), "data_%06d", k);
	if (options.nexus) {
	    ok = putFrames(data, link, series, first, count, options.bits, mask,
		    masterPath, errorPtr);
	    continue;
	}
	std::string fileName = stem + "_" + link + ".h5";
	std::string path = name + "_" + link + ".h5";
	if (H5Lcreate_external(fileName.c_str(), "/entry/data/data", data, link,
		H5P_DEFAULT, H5P_DEFAULT) < 0) {
	    ok = writeFailure(errorPtr, masterPath, "a data file's link cannot be made");
	    break;
	}
	hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
	if (file < 0) {
	    ok = writeFailure(errorPtr, path, "it cannot be created");
	    break;
	}
	hid_t entry = makeGroup(file, "/entry", "NXentry");
	hid_t group = makeGroup(file, "/entry/data", "NXdata");
	ok = putFrames(group, "data", series, first, count, options.bits, mask, path,
		errorPtr);
	H5Gclose(group);
	H5Gclose(entry);
	ok = H5Fclose(file) >= 0 && ok;
    }
    H5Gclose(data);
    if (H5Fclose(master) < 0 && ok) {
	ok = writeFailure(errorPtr, masterPath, "it cannot be closed");
    }
    return ok;
}
