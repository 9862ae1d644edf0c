/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerReader.cpp --
 *
 *	Eiger HDF5/NeXus files through libhdf5: the master's tree for the
 *	frame's layout, geometry and pixel mask, its data files (followed
 *	as they appear while a collection is written), and each frame's
 *	chunk read as stored, for eigerChunk.cpp to decode. The data files'
 *	links are resolved here, beside the master, rather than by libhdf5,
 *	which would look in the current folder first.
 */

#include "eigerReader.h"
#include "frameMask.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char *const DETECTOR = "/entry/instrument/detector";
const char *const DETECTOR_SPECIFIC = "/entry/instrument/detector/detectorSpecific";

/* One of /entry/data's datasets: in a data file of its own, or inside. */
struct EigerData {
    std::string link;			/* in the master: /entry/data/data_000001 */
    std::string fileName;		/* as the link names it; "" inside */
    std::string filePath;		/* the file holding the dataset */
    std::string object;			/* the dataset's path there */
    hid_t file = -1;			/* its own data file, when open */
    hid_t dataset = -1;
    int64_t first = 0;			/* frame of the collection it starts at */
    int64_t frames = 0;			/* expected; its shape's once open */
    bool whole = false;			/* every frame's chunk written */
};

/* What a dataset holds, checked against the first's. */
struct DataShape {
    int64_t frames;
    int width, height;
    int elementBytes;
    EigerFilter filter;
    bool chunked;
};

} // namespace

struct EigerFile {
    std::string path;
    hid_t master = -1;
    std::vector<EigerData> data;
    DataShape shape;
    int64_t framesPerFile = 0;
    int frames = 0;
    std::vector<uint8_t> reasons;	/* per pixel; empty without a mask */
};

namespace {

/* "file": object: what is wrong, into *failure. */
bool
fail(EigerFailure *failure, const std::string &file, const std::string &object,
    const char *format, ...)
{
    std::string place = "\"" + file + "\"";
    if (!object.empty()) {
	place += ": " + object;
    }
    va_list args;
    va_start(args, format);
    setEigerFailure(failure, place, format, args);
    va_end(args);
    return false;
}

/* Whether path names an object below loc, each of its links there. */
bool
objectExists(hid_t loc, const std::string &path)
{
    size_t at = 0;
    while (at != std::string::npos) {
	at = path.find('/', at + 1);
	std::string prefix = path.substr(0, at);
	if (prefix.empty() || prefix == "/") {
	    continue;
	}
	if (H5Lexists(loc, prefix.c_str(), H5P_DEFAULT) <= 0
		|| H5Oexists_by_name(loc, prefix.c_str(), H5P_DEFAULT) <= 0) {
	    return false;
	}
    }
    return true;
}

/* Reads a file without taking a lock, which a writer's would refuse. */
hid_t
openHdf5File(const std::string &path)
{
    hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_file_locking(access, false, true);
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, access);
    H5Pclose(access);
    return file;
}

/* The units attribute of a dataset; "" when it has none. */
std::string
unitsOf(hid_t dataset)
{
    std::string units;
    if (H5Aexists(dataset, "units") <= 0) {
	return units;
    }
    hid_t attribute = H5Aopen(dataset, "units", H5P_DEFAULT);
    hid_t type = H5Aget_type(attribute);
    if (H5Tget_class(type) == H5T_STRING) {
	hid_t memory = H5Tcopy(H5T_C_S1);
	if (H5Tis_variable_str(type) > 0) {
	    H5Tset_size(memory, H5T_VARIABLE);
	    char *text = NULL;
	    hid_t space = H5Aget_space(attribute);
	    if (H5Sget_simple_extent_npoints(space) == 1
		    && H5Aread(attribute, memory, &text) >= 0 && text != NULL) {
		units = text;
		H5free_memory(text);
	    }
	    H5Sclose(space);
	} else {
	    size_t size = H5Tget_size(type);
	    std::vector<char> text(size + 1, '\0');
	    H5Tset_size(memory, size + 1);
	    if (H5Aread(attribute, memory, text.data()) >= 0) {
		units = text.data();
	    }
	}
	H5Tclose(memory);
    }
    H5Tclose(type);
    H5Aclose(attribute);
    while (!units.empty() && units.back() == ' ') {
	units.pop_back();
    }
    return units;
}

/* How a number of a dataset came out. */
enum NumberStatus { NUMBER_OK, NUMBER_MISSING, NUMBER_NOT_A_NUMBER };

/*
 * The first value of a numeric dataset at path (scalar, or one a frame
 * such as omega), with its units.
 */
NumberStatus
readNumber(hid_t loc, const std::string &path, double *valuePtr, std::string *unitsPtr)
{
    if (!objectExists(loc, path)) {
	return NUMBER_MISSING;
    }
    hid_t dataset = H5Dopen2(loc, path.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
	return NUMBER_NOT_A_NUMBER;
    }
    NumberStatus status = NUMBER_NOT_A_NUMBER;
    hid_t type = H5Dget_type(dataset);
    hid_t space = H5Dget_space(dataset);
    H5T_class_t kind = H5Tget_class(type);
    hssize_t points = H5Sget_simple_extent_npoints(space);
    if ((kind == H5T_INTEGER || kind == H5T_FLOAT) && points >= 1) {
	std::vector<double> values((size_t) points);
	if (H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
		values.data()) >= 0 && std::isfinite(values[0])) {
	    *valuePtr = values[0];
	    *unitsPtr = unitsOf(dataset);
	    status = NUMBER_OK;
	}
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
    return status;
}

/* A factor that takes a value in units to the unit given by kind. */
enum UnitKind { UNIT_MM, UNIT_ANGSTROM, UNIT_DEGREE };

bool
unitFactor(const std::string &units, UnitKind kind, double *factorPtr)
{
    struct Unit {
	const char *name;
	UnitKind kind;
	double factor;
    };
    static const Unit units_[] = {
	{"m", UNIT_MM, 1000.0}, {"meter", UNIT_MM, 1000.0}, {"metre", UNIT_MM, 1000.0},
	{"cm", UNIT_MM, 10.0}, {"mm", UNIT_MM, 1.0}, {"um", UNIT_MM, 1e-3},
	{"\xc2\xb5m", UNIT_MM, 1e-3}, {"micron", UNIT_MM, 1e-3},
	{"angstrom", UNIT_ANGSTROM, 1.0}, {"Angstrom", UNIT_ANGSTROM, 1.0},
	{"A", UNIT_ANGSTROM, 1.0}, {"\xc3\x85", UNIT_ANGSTROM, 1.0},
	{"nm", UNIT_ANGSTROM, 10.0}, {"pm", UNIT_ANGSTROM, 0.01},
	{"m", UNIT_ANGSTROM, 1e10},
	{"deg", UNIT_DEGREE, 1.0}, {"degree", UNIT_DEGREE, 1.0},
	{"degrees", UNIT_DEGREE, 1.0}, {"rad", UNIT_DEGREE, 180.0 / M_PI},
	{"radian", UNIT_DEGREE, 180.0 / M_PI}, {"radians", UNIT_DEGREE, 180.0 / M_PI},
    };
    for (const Unit &unit : units_) {
	if (unit.kind == kind && units == unit.name) {
	    *factorPtr = unit.factor;
	    return true;
	}
    }
    return false;
}

/*
 * A geometry value from path, in kind's unit (defaultUnits when the
 * dataset has none); NaN, and the fault noted in geometry if it is the
 * first, when missing, not a number, or in units we do not know.
 */
double
geometryValue(hid_t master, const std::string &path, const char *name, UnitKind kind,
    const char *defaultUnits, bool positive, FrameGeometry *geometry)
{
    double value = NAN;
    std::string units;
    NumberStatus status = readNumber(master, path, &value, &units);
    double factor = 1.0;
    GeometryFault fault = GEOMETRY_COMPLETE;
    if (status == NUMBER_MISSING) {
	fault = GEOMETRY_MISSING;
    } else if (status == NUMBER_NOT_A_NUMBER
	    || !unitFactor(units.empty() ? defaultUnits : units, kind, &factor)) {
	fault = GEOMETRY_NOT_A_NUMBER;
    } else {
	value *= factor;
	if (positive && !(value > 0)) {
	    fault = GEOMETRY_NOT_POSITIVE;
	}
    }
    if (fault == GEOMETRY_COMPLETE) {
	return value;
    }
    if (geometry->fault == GEOMETRY_COMPLETE) {
	geometry->fault = fault;
	geometry->faultKey = name;
    }
    return NAN;
}

/* A beam centre coordinate in pixels; lengths go through the pixel size. */
double
beamCentre(hid_t master, const char *name, double pixelSize, FrameGeometry *geometry)
{
    std::string path = std::string(DETECTOR) + "/" + name;
    double value = NAN, factor = 1.0;
    std::string units;
    NumberStatus status = readNumber(master, path, &value, &units);
    GeometryFault fault = GEOMETRY_COMPLETE;
    if (status == NUMBER_MISSING) {
	fault = GEOMETRY_MISSING;
    } else if (status == NUMBER_NOT_A_NUMBER) {
	fault = GEOMETRY_NOT_A_NUMBER;
    } else if (units.empty() || units == "pixel" || units == "pixels") {
	return value;
    } else if (unitFactor(units, UNIT_MM, &factor) && !std::isnan(pixelSize)) {
	return value * factor / pixelSize;
    } else {
	fault = GEOMETRY_NOT_A_NUMBER;
    }
    if (geometry->fault == GEOMETRY_COMPLETE) {
	geometry->fault = fault;
	geometry->faultKey = name;
    }
    return NAN;
}

/* The detector geometry from the master's instrument. */
FrameGeometry
readGeometry(hid_t master)
{
    FrameGeometry g;
    g.fault = GEOMETRY_COMPLETE;
    g.faultKey = NULL;
    std::string detector = DETECTOR;
    g.distance = geometryValue(master, detector + "/detector_distance",
	    "detector_distance", UNIT_MM, "m", true, &g);
    g.wavelength = geometryValue(master, "/entry/instrument/beam/incident_wavelength",
	    "incident_wavelength", UNIT_ANGSTROM, "angstrom", true, &g);
    g.pixelSize = geometryValue(master, detector + "/x_pixel_size", "x_pixel_size",
	    UNIT_MM, "m", true, &g);
    FrameGeometry yFault = g;
    double ySize = geometryValue(master, detector + "/y_pixel_size", "y_pixel_size",
	    UNIT_MM, "m", true, &yFault);
    if (!std::isnan(g.pixelSize) && !std::isnan(ySize)
	    && std::fabs(ySize - g.pixelSize) > 1e-6 * g.pixelSize) {
	/* Rings need square pixels: rectangular ones give no resolution. */
	if (g.fault == GEOMETRY_COMPLETE) {
	    g.fault = GEOMETRY_NOT_SQUARE;
	    g.faultKey = "y_pixel_size";
	}
	g.pixelSize = NAN;
    } else if (std::isnan(ySize) && g.fault == GEOMETRY_COMPLETE) {
	g = yFault;
	g.pixelSize = NAN;
    }
    g.beamColumn = beamCentre(master, "beam_center_x", g.pixelSize, &g);
    g.beamRow = beamCentre(master, "beam_center_y", g.pixelSize, &g);

    /* Two-theta is 0 unless the goniometer of either says otherwise. */
    g.twoTheta = 0.0;
    static const char *const twoThetas[] = {
	"/entry/instrument/detector/goniometer/two_theta",
	"/entry/sample/goniometer/two_theta"
    };
    for (const char *path : twoThetas) {
	FrameGeometry ignored = g;
	double value = geometryValue(master, path, "two_theta", UNIT_DEGREE, "degree",
		false, &ignored);
	if (!std::isnan(value)) {
	    g.twoTheta = value;
	    break;
	}
    }
    return g;
}

/* Whether path exists and its first value is a whole number in range. */
bool
readCount(hid_t master, const std::string &path, double high, uint32_t *valuePtr)
{
    double value;
    std::string units;
    if (readNumber(master, path, &value, &units) != NUMBER_OK || !(value >= 1)
	    || !(value <= high) || value != std::floor(value)) {
	return false;
    }
    *valuePtr = (uint32_t) value;
    return true;
}

/* The names of /entry/data's links, in order. */
herr_t
collectLink(hid_t, const char *name, const H5L_info_t *, void *clientData)
{
    ((std::vector<std::string> *) clientData)->push_back(name);
    return 0;
}

/*
 * The datasets of /entry/data: its data_NNNNNN links in order, else its
 * one dataset "data".
 */
bool
listData(EigerFile *file, EigerFailure *failure)
{
    if (!objectExists(file->master, "/entry/data")) {
	return fail(failure, file->path, "/entry/data", "there is no such group");
    }
    hid_t group = H5Gopen2(file->master, "/entry/data", H5P_DEFAULT);
    std::vector<std::string> names;
    hsize_t index = 0;
    if (group < 0 || H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &index,
	    collectLink, &names) < 0) {
	if (group >= 0) {
	    H5Gclose(group);
	}
	return fail(failure, file->path, "/entry/data", "is not a group we can read");
    }
    std::vector<std::string> chosen;
    for (const std::string &name : names) {
	if (name.size() > 5 && name.compare(0, 5, "data_") == 0
		&& name.find_first_not_of("0123456789", 5) == std::string::npos) {
	    chosen.push_back(name);
	}
    }
    if (chosen.empty()) {
	for (const std::string &name : names) {
	    if (name == "data") {
		chosen.push_back(name);
	    }
	}
    }
    if (chosen.empty()) {
	H5Gclose(group);
	return fail(failure, file->path, "/entry/data", "holds no data_000001 nor data");
    }
    for (const std::string &name : chosen) {
	EigerData data;
	data.link = "/entry/data/" + name;
	data.filePath = file->path;
	data.object = data.link;
	H5L_info_t info;
	if (H5Lget_info(group, name.c_str(), &info, H5P_DEFAULT) >= 0
		&& info.type == H5L_TYPE_EXTERNAL) {
	    std::vector<char> value(info.u.val_size + 1, '\0');
	    const char *target = NULL, *object = NULL;
	    unsigned flags;
	    if (H5Lget_val(group, name.c_str(), value.data(), info.u.val_size,
		    H5P_DEFAULT) < 0 || H5Lunpack_elink_val(value.data(),
		    info.u.val_size, &flags, &target, &object) < 0) {
		H5Gclose(group);
		return fail(failure, file->path, data.link, "its external link cannot be read");
	    }
	    data.fileName = target;
	    data.object = object;
	    size_t slash = file->path.rfind('/');
	    data.filePath = (target[0] == '/' || slash == std::string::npos) ? target
		    : file->path.substr(0, slash + 1) + target;
	}
	file->data.push_back(data);
    }
    H5Gclose(group);
    return true;
}

/* Closes a data entry's dataset and file, to be opened afresh. */
void
closeData(EigerData *data)
{
    if (data->dataset >= 0) {
	H5Dclose(data->dataset);
    }
    if (data->file >= 0) {
	H5Fclose(data->file);
    }
    data->dataset = data->file = -1;
    data->whole = false;
}

/* What dataset holds: its type, shape, chunks and filter. */
bool
readShape(hid_t dataset, const std::string &path, const std::string &object,
    DataShape *shape, EigerFailure *failure)
{
    hid_t type = H5Dget_type(dataset);
    bool counts = H5Tget_class(type) == H5T_INTEGER && H5Tget_sign(type) == H5T_SGN_NONE
	    && (H5Tget_size(type) == 2 || H5Tget_size(type) == 4)
	    && H5Tget_order(type) == H5T_ORDER_LE;
    shape->elementBytes = (int) H5Tget_size(type);
    H5Tclose(type);
    if (!counts) {
	return fail(failure, path, object, "is not of 16- or 32-bit unsigned"
		" (little-endian) counts");
    }
    hid_t space = H5Dget_space(dataset);
    hsize_t dims[H5S_MAX_RANK];
    int rank = H5Sget_simple_extent_dims(space, dims, NULL);
    H5Sclose(space);
    if (rank != 3) {
	return fail(failure, path, object, "has %d dimensions, not frames x rows x columns",
		rank);
    }
    if (dims[1] < 1 || dims[2] < 1 || dims[1] > 65535 || dims[2] > 65535
	    || dims[0] > INT32_MAX) {
	return fail(failure, path, object, "is %llu x %llu x %llu, not a shape we read",
		(unsigned long long) dims[0], (unsigned long long) dims[1],
		(unsigned long long) dims[2]);
    }
    shape->frames = (int64_t) dims[0];
    shape->height = (int) dims[1];
    shape->width = (int) dims[2];
    shape->filter = EIGER_FILTER_NONE;
    hid_t create = H5Dget_create_plist(dataset);
    shape->chunked = H5Pget_layout(create) == H5D_CHUNKED;
    bool ok = true;
    if (shape->chunked) {
	hsize_t chunk[3];
	int filters = H5Pget_nfilters(create);
	if (H5Pget_chunk(create, 3, chunk) != 3 || chunk[0] != 1 || chunk[1] != dims[1]
		|| chunk[2] != dims[2]) {
	    ok = fail(failure, path, object, "is chunked %llu x %llu x %llu, not a frame"
		    " a chunk", (unsigned long long) chunk[0], (unsigned long long) chunk[1],
		    (unsigned long long) chunk[2]);
	} else if (filters > 1) {
	    ok = fail(failure, path, object, "has %d filters, more than the one we read",
		    filters);
	} else if (filters == 1) {
	    unsigned flags, values[8];
	    size_t count = 8;
	    char name[64];
	    H5Z_filter_t id = H5Pget_filter2(create, 0, &flags, &count, values,
		    sizeof(name), name, NULL);
	    if (id == EIGER_FILTER_BITSHUFFLE_LZ4 && (count < 5 || values[4] == 2)) {
		shape->filter = EIGER_FILTER_BITSHUFFLE_LZ4;
	    } else if (id == EIGER_FILTER_LZ4) {
		shape->filter = EIGER_FILTER_LZ4;
	    } else if (id == EIGER_FILTER_BITSHUFFLE_LZ4) {
		ok = fail(failure, path, object, "is bitshuffled without LZ4"
			" (compression %u), which we do not read", values[4]);
	    } else {
		ok = fail(failure, path, object, "is compressed with filter %d, not"
			" bitshuffle+LZ4 (32008) nor LZ4 (32004)", (int) id);
	    }
	}
    }
    H5Pclose(create);
    return ok;
}

/* A data file that is not there, or not yet there, for a message. */
bool
missingData(const EigerFile *file, const EigerData &data, EigerFailure *failure)
{
    return fail(failure, file->path, data.link, "data file \"%s\" is missing",
	    data.fileName.c_str());
}

/* How opening a data entry went. */
enum DataStatus {
    DATA_OPEN,
    DATA_ABSENT,		/* not there, or not yet an HDF5 file */
    DATA_WRONG			/* there, but not data we read */
};

/*
 * Opens entry k's data file and dataset and checks them against the
 * first's shape (entry 0 sets it); the message in *failure unless open.
 */
DataStatus
openData(EigerFile *file, size_t k, EigerFailure *failure)
{
    EigerData &data = file->data[k];
    hid_t holder = file->master;
    if (!data.fileName.empty()) {
	struct stat info;
	if (stat(data.filePath.c_str(), &info) != 0) {
	    missingData(file, data, failure);
	    return DATA_ABSENT;
	}
	data.file = openHdf5File(data.filePath);
	if (data.file < 0) {
	    fail(failure, file->path, data.link, "data file \"%s\" is not an"
		    " HDF5 file we can read", data.fileName.c_str());
	    return DATA_ABSENT;
	}
	holder = data.file;
    }
    if (!objectExists(holder, data.object)
	    || (data.dataset = H5Dopen2(holder, data.object.c_str(), H5P_DEFAULT)) < 0) {
	closeData(&data);
	fail(failure, data.filePath, data.object, "there is no such dataset");
	return DATA_WRONG;
    }
    DataShape shape;
    if (!readShape(data.dataset, data.filePath, data.object, &shape, failure)) {
	closeData(&data);
	return DATA_WRONG;
    }
    if (k == 0) {
	file->shape = shape;
    } else if (shape.width != file->shape.width || shape.height != file->shape.height
	    || shape.elementBytes != file->shape.elementBytes
	    || shape.chunked != file->shape.chunked) {
	closeData(&data);
	fail(failure, data.filePath, data.object, "is %d x %d pixels of %d bits,"
		" not the %d x %d of %d bits of %s", shape.width, shape.height,
		8 * shape.elementBytes, file->shape.width, file->shape.height,
		8 * file->shape.elementBytes, file->data[0].link.c_str());
	return DATA_WRONG;
    }
    data.frames = shape.frames;
    data.whole = !shape.chunked;
    if (shape.chunked) {
	/* A frame is there once its chunk is: a writer adds them one by one. */
	hsize_t chunks = 0;
	hid_t space = H5Dget_space(data.dataset);
	data.whole = H5Dget_num_chunks(data.dataset, space, &chunks) >= 0
		&& (int64_t) chunks == shape.frames;
	H5Sclose(space);
    }
    return DATA_OPEN;
}

/* The collection's frames before entry k, and entry k's start. */
void
placeData(EigerFile *file)
{
    int64_t first = 0;
    for (EigerData &data : file->data) {
	data.first = first;
	if (data.dataset < 0) {
	    data.frames = file->framesPerFile;
	}
	first += data.frames;
    }
}

/*
 * A pixel mask stored as one chunk with bitshuffle+LZ4 or LZ4, read by
 * our codec, so that no plugin is needed for it either; false for any
 * other, which libhdf5 reads itself.
 */
bool
readCompressedMask(hid_t dataset, int64_t pixels, uint32_t *bits)
{
    hid_t create = H5Dget_create_plist(dataset);
    hid_t type = H5Dget_type(dataset);
    hid_t space = H5Dget_space(dataset);
    hsize_t dims[2], chunk[2];
    bool single = H5Pget_layout(create) == H5D_CHUNKED && H5Pget_nfilters(create) == 1
	    && H5Sget_simple_extent_dims(space, dims, NULL) == 2
	    && H5Pget_chunk(create, 2, chunk) == 2 && chunk[0] == dims[0]
	    && chunk[1] == dims[1] && H5Tget_sign(type) == H5T_SGN_NONE
	    && (H5Tget_size(type) == 2 || H5Tget_size(type) == 4)
	    && H5Tget_order(type) == H5T_ORDER_LE;
    EigerChunk stored;
    stored.elementBytes = (int) H5Tget_size(type);
    stored.elements = pixels;
    if (single) {
	unsigned flags, values[8];
	size_t count = 8;
	H5Z_filter_t id = H5Pget_filter2(create, 0, &flags, &count, values, 0, NULL, NULL);
	stored.filter = id == EIGER_FILTER_BITSHUFFLE_LZ4 && (count < 5 || values[4] == 2)
		? EIGER_FILTER_BITSHUFFLE_LZ4 : id == EIGER_FILTER_LZ4 ? EIGER_FILTER_LZ4
		: EIGER_FILTER_NONE;
	single = stored.filter != EIGER_FILTER_NONE;
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Pclose(create);
    hsize_t offset[2] = {0, 0}, size = 0;
    uint32_t skipped = 0;
    if (!single || H5Dget_chunk_storage_size(dataset, offset, &size) < 0 || size == 0
	    || size > (hsize_t) INT32_MAX) {
	return false;
    }
    stored.bytes.resize((size_t) size);
    std::vector<uint8_t> masked((size_t) pixels);
    EigerFailure ignored;
    if (H5Dread_chunk(dataset, H5P_DEFAULT, offset, &skipped, stored.bytes.data()) < 0
	    || (skipped & 1u) != 0 || !parseEigerChunk(&stored, &ignored)
	    || !decodeEigerChunkPart(&stored, 0, 1, bits, masked.data(), NULL, &ignored)) {
	return false;
    }
    /* The codec takes all bits set for a pixel that did not count: undo that. */
    uint32_t allSet = stored.elementBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (int64_t i = 0; i < pixels; i++) {
	if (masked[(size_t) i] != MASK_NONE) {
	    bits[i] = allSet;
	}
    }
    return true;
}

/* The pixel mask's reasons, when the master has a pixel_mask. */
bool
readPixelMask(EigerFile *file, FrameLayout *layout, EigerFailure *failure)
{
    std::string path = std::string(DETECTOR_SPECIFIC) + "/pixel_mask";
    layout->masked = false;
    if (!objectExists(file->master, path)) {
	return true;
    }
    std::string object = path;
    hid_t dataset = H5Dopen2(file->master, path.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
	return fail(failure, file->path, object, "is not a dataset");
    }
    hid_t type = H5Dget_type(dataset);
    bool integers = H5Tget_class(type) == H5T_INTEGER && H5Tget_size(type) <= 4;
    H5Tclose(type);
    hid_t space = H5Dget_space(dataset);
    hsize_t dims[H5S_MAX_RANK];
    int rank = H5Sget_simple_extent_dims(space, dims, NULL);
    H5Sclose(space);
    int width = file->shape.width, height = file->shape.height;
    bool ok = true;
    if (!integers) {
	ok = fail(failure, file->path, object, "is not of integers of up to 32 bits");
    } else if (rank != 2 || dims[0] != (hsize_t) height || dims[1] != (hsize_t) width) {
	ok = rank == 2 ? fail(failure, file->path, object, "is %llu x %llu, not the frame's"
		" %d x %d", (unsigned long long) dims[1], (unsigned long long) dims[0],
		width, height)
		: fail(failure, file->path, object, "has %d dimensions, not rows x columns",
		rank);
    } else {
	std::vector<uint32_t> bits((size_t) width * height);
	if (!readCompressedMask(dataset, (int64_t) bits.size(), bits.data())
		&& H5Dread(dataset, H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT,
		bits.data()) < 0) {
	    ok = fail(failure, file->path, object, "cannot be read");
	} else {
	    file->reasons.resize(bits.size());
	    for (size_t i = 0; i < bits.size(); i++) {
		file->reasons[i] = eigerMaskReason(bits[i]);
	    }
	    layout->masked = true;
	}
    }
    H5Dclose(dataset);
    return ok;
}

/*
 * Opens every data file there is; one absent before the last that opens
 * is a hole, an error; those after it are still to be written, when the
 * master says how many frames come.
 */
bool
openCollection(EigerFile *file, EigerFailure *failure)
{
    if (openData(file, 0, failure) != DATA_OPEN) {
	return false;
    }
    file->framesPerFile = file->shape.frames;
    size_t absentFrom = file->data.size();
    EigerFailure absent;
    for (size_t k = 1; k < file->data.size(); k++) {
	EigerFailure why;
	DataStatus status = openData(file, k, &why);
	if (status == DATA_WRONG || (status == DATA_OPEN && absentFrom < k)) {
	    *failure = status == DATA_WRONG ? why : absent;
	    return false;
	}
	if (status == DATA_ABSENT && absentFrom > k) {
	    absentFrom = k;
	    absent = why;
	}
    }
    placeData(file);
    for (EigerData &data : file->data) {
	if (!data.whole) {
	    /* Still being written: opened afresh once it may be whole. */
	    closeData(&data);
	}
    }
    int64_t total = file->data.back().first + file->data.back().frames;
    if (absentFrom < file->data.size()) {
	uint32_t images = 0, triggers = 1;
	std::string specific = DETECTOR_SPECIFIC;
	if (!readCount(file->master, specific + "/nimages", INT32_MAX, &images)) {
	    *failure = absent;
	    return false;
	}
	readCount(file->master, specific + "/ntrigger", INT32_MAX, &triggers);
	total = (int64_t) images * triggers;
	/* The last data file holds what is left. */
	EigerData &last = file->data.back();
	if (last.dataset < 0 && total > last.first) {
	    last.frames = std::min(last.frames, total - last.first);
	}
    }
    if (total > INT32_MAX) {
	return fail(failure, file->path, "/entry/data", "holds more frames than we read");
    }
    file->frames = (int) total;
    return true;
}

/* The data entry holding frame, or NULL. */
EigerData *
dataOfFrame(EigerFile *file, int frame)
{
    for (EigerData &data : file->data) {
	if (frame >= data.first && frame < data.first + data.frames) {
	    return &data;
	}
    }
    return NULL;
}

/*
 * Makes entry k ready to read if it can be: opened, or opened afresh
 * when it was not yet whole (libhdf5 keeps what it read of the file),
 * and left closed, for its writer, until it is.
 */
bool
refreshData(EigerFile *file, size_t k, EigerFailure *failure)
{
    EigerData &data = file->data[k];
    if (data.dataset >= 0 && data.whole) {
	return true;
    }
    closeData(&data);
    int64_t expected = data.frames;
    if (openData(file, k, failure) != DATA_OPEN) {
	data.frames = expected;
	return false;
    }
    hsize_t written = 0;
    if (file->shape.chunked) {
	hid_t space = H5Dget_space(data.dataset);
	H5Dget_num_chunks(data.dataset, space, &written);
	H5Sclose(space);
    }
    if (data.frames < expected) {
	data.whole = false;
    }
    int64_t frames = data.frames;
    data.frames = expected;
    if (!data.whole) {
	closeData(&data);
	std::string holder = data.fileName.empty() ? std::string("its dataset")
		: "data file \"" + data.fileName + "\"";
	return fail(failure, file->path, data.link, "%s is not whole: %llu of %lld"
		" frames written", holder.c_str(), (unsigned long long) written,
		(long long) std::max(frames, expected));
    }
    return true;
}

} // namespace

/*
 * matchHdf5 --
 *
 *	Whether a file's first n bytes are an HDF5 file's: its signature at
 *	the start, where Dectris and h5py put it (libhdf5 also looks after a
 *	user block of 512 bytes or more, which these files do not have).
 */

bool
matchHdf5(const unsigned char *bytes, size_t n)
{
    static const unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    return n >= sizeof(signature) && memcmp(bytes, signature, sizeof(signature)) == 0;
}

/*
 * openEigerFile --
 *
 *	Opens a master or NeXus file at path and fills *layout: the frame's
 *	shape from the data, its counts widened to uint32, the saturation
 *	from the count rate correction's cutoff (else saturation_value),
 *	whether a pixel mask comes with it, the frames in the collection
 *	and the geometry. The file is *filePtr, for closeEigerFile. False,
 *	with the message in *failure, for a file we cannot read.
 */

bool
openEigerFile(const char *path, EigerFile **filePtr, FrameLayout *layout,
    EigerFailure *failure)
{
    H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
    struct stat info;
    if (stat(path, &info) != 0) {
	return fail(failure, path, "", "cannot be opened: %s", strerror(errno));
    }
    if (H5Fis_hdf5(path) <= 0) {
	return fail(failure, path, "", "is not an HDF5 file");
    }
    EigerFile *file = new EigerFile;
    file->path = path;
    file->master = openHdf5File(path);
    if (file->master < 0) {
	closeEigerFile(file);
	return fail(failure, path, "", "cannot be opened as an HDF5 file");
    }
    if (!listData(file, failure) || !openCollection(file, failure)
	    || !readPixelMask(file, layout, failure)) {
	closeEigerFile(file);
	return false;
    }
    *layout = FrameLayout();
    layout->width = file->shape.width;
    layout->height = file->shape.height;
    layout->pixelType = PIXEL_UINT32;
    layout->bigEndian = false;
    layout->headerBytes = 0;
    layout->pixelOffset = -1;
    layout->masked = !file->reasons.empty();
    layout->frames = file->frames;
    /* The all-bits-set value is masked; one below it is the most a pixel holds. */
    uint32_t highest = file->shape.elementBytes == 2 ? 0xFFFEu : 0xFFFFFFFEu;
    uint32_t saturation = highest;
    if (!readCount(file->master, std::string(DETECTOR_SPECIFIC)
	    + "/countrate_correction_count_cutoff", highest, &saturation)
	    && !readCount(file->master, std::string(DETECTOR) + "/saturation_value",
		    highest, &saturation)) {
	readCount(file->master, std::string(DETECTOR_SPECIFIC) + "/saturation_value",
		highest, &saturation);
    }
    layout->saturation = saturation;
    layout->geometry = readGeometry(file->master);
    *filePtr = file;
    return true;
}

/*
 * closeEigerFile --
 *
 *	Closes the master and every data file open.
 */

void
closeEigerFile(EigerFile *file)
{
    if (file == NULL) {
	return;
    }
    for (EigerData &data : file->data) {
	closeData(&data);
    }
    if (file->master >= 0) {
	H5Fclose(file->master);
    }
    delete file;
}

/*
 * eigerFramesReady --
 *
 *	How many frames, from the first, can be read now: those of the
 *	data files that are there and whole, up to the first that is not.
 *	For following a collection being written.
 */

int
eigerFramesReady(EigerFile *file)
{
    int64_t ready = 0;
    for (size_t k = 0; k < file->data.size(); k++) {
	EigerFailure ignored;
	if (!refreshData(file, k, &ignored) || !file->data[k].whole) {
	    break;
	}
	ready = file->data[k].first + file->data[k].frames;
    }
    return (int) std::min<int64_t>(ready, file->frames);
}

/*
 * eigerPixelMaskReasons --
 *
 *	The file's mask reason of each pixel (MASK_NONE for one to count),
 *	or NULL when it has no pixel mask; for decodeEigerChunkPart.
 */

const uint8_t *
eigerPixelMaskReasons(const EigerFile *file)
{
    return file->reasons.empty() ? NULL : file->reasons.data();
}

/*
 * eigerFrameOmega --
 *
 *	The goniometer's omega at the start of frame (from 0) and its step,
 *	in degrees: the frame's own value where the master gives omega a
 *	frame, else the first value plus frame steps (omega_increment, else
 *	omega_range_average). False when the master gives no omega or step.
 */

bool
eigerFrameOmega(EigerFile *file, int frame, double *omegaPtr, double *stepPtr)
{
    static const char OMEGA[] = "/entry/sample/goniometer/omega";
    std::string units;
    double step = NAN;
    if (readNumber(file->master, std::string(OMEGA) + "_increment", &step, &units)
	    != NUMBER_OK && readNumber(file->master, std::string(OMEGA)
	    + "_range_average", &step, &units) != NUMBER_OK) {
	return false;
    }
    if (!objectExists(file->master, OMEGA)) {
	return false;
    }
    hid_t dataset = H5Dopen2(file->master, OMEGA, H5P_DEFAULT);
    if (dataset < 0) {
	return false;
    }
    bool ok = false;
    hid_t space = H5Dget_space(dataset);
    hssize_t points = H5Sget_simple_extent_npoints(space);
    if (points >= 1) {
	std::vector<double> values((size_t) points);
	if (H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
		values.data()) >= 0) {
	    *omegaPtr = frame < points ? values[(size_t) frame]
		    : values[0] + frame * step;
	    *stepPtr = step;
	    ok = std::isfinite(*omegaPtr) && std::isfinite(step);
	}
    }
    H5Sclose(space);
    H5Dclose(dataset);
    return ok;
}

/*
 * readEigerChunk --
 *
 *	Reads frame (from 0) as stored, into *chunk, and finds its blocks:
 *	the direct read of its compressed chunk, or its pixels where the
 *	dataset is not chunked. On the file's own thread only. False, with
 *	the message in *failure, for a frame that is not there or a chunk
 *	that is not one.
 */

bool
readEigerChunk(EigerFile *file, int frame, EigerChunk *chunk, EigerFailure *failure)
{
    if (frame < 0 || frame >= file->frames) {
	return fail(failure, file->path, "/entry/data", "there is no frame %d of %d",
		frame + 1, file->frames);
    }
    EigerData *data = dataOfFrame(file, frame);
    if (data == NULL) {
	return fail(failure, file->path, "/entry/data", "no data file holds frame %d",
		frame + 1);
    }
    size_t k = (size_t) (data - file->data.data());
    if (data->dataset < 0 || !data->whole) {
	if (!refreshData(file, k, failure)) {
	    return false;
	}
    }
    int64_t local = frame - data->first;
    char where[64];
    snprintf(where, sizeof(where), "[%lld]", (long long) local);
    std::string object = data->object + where;
    chunk->where = "\"" + data->filePath + "\": " + object;
    chunk->elementBytes = file->shape.elementBytes;
    chunk->elements = (int64_t) file->shape.width * file->shape.height;
    chunk->blocks.clear();

    hid_t space = H5Dget_space(data->dataset);
    hsize_t dims[3] = {0, 0, 0};
    H5Sget_simple_extent_dims(space, dims, NULL);
    if ((hsize_t) local >= dims[0]) {
	H5Sclose(space);
	return fail(failure, data->filePath, object, "the dataset holds %llu frames",
		(unsigned long long) dims[0]);
    }
    hsize_t offset[3] = {(hsize_t) local, 0, 0};
    bool ok = true;
    if (!file->shape.chunked) {
	hsize_t count[3] = {1, dims[1], dims[2]};
	hid_t memory = H5Screate_simple(3, count, NULL);
	H5Sselect_hyperslab(space, H5S_SELECT_SET, offset, NULL, count, NULL);
	chunk->filter = EIGER_FILTER_NONE;
	chunk->bytes.resize((size_t) (chunk->elements * chunk->elementBytes));
	ok = H5Dread(data->dataset, chunk->elementBytes == 2 ? H5T_STD_U16LE
		: H5T_STD_U32LE, memory, space, H5P_DEFAULT, chunk->bytes.data()) >= 0
		|| fail(failure, data->filePath, object, "cannot be read");
	H5Sclose(memory);
    } else {
	hsize_t stored = 0;
	uint32_t skipped = 0;
	if (H5Dget_chunk_storage_size(data->dataset, offset, &stored) < 0 || stored == 0) {
	    ok = fail(failure, data->filePath, object, "its chunk is not written");
	} else if (stored > (hsize_t) INT32_MAX) {
	    ok = fail(failure, data->filePath, object, "its chunk of %llu bytes is too"
		    " large", (unsigned long long) stored);
	} else {
	    chunk->bytes.resize((size_t) stored);
	    ok = H5Dread_chunk(data->dataset, H5P_DEFAULT, offset, &skipped,
		    chunk->bytes.data()) >= 0
		    || fail(failure, data->filePath, object, "its chunk cannot be read");
	    /* A chunk the filter could not shrink is stored as it is. */
	    chunk->filter = (skipped & 1u) ? EIGER_FILTER_NONE : file->shape.filter;
	}
    }
    H5Sclose(space);
    return ok && parseEigerChunk(chunk, failure);
}

/*
 * readEigerFrame --
 *
 *	Reads and decodes frame on this thread: counts and, when not NULL,
 *	mask each of width x height. False, with the message in *failure,
 *	when it cannot be read or decoded.
 */

bool
readEigerFrame(EigerFile *file, int frame, uint32_t *counts, uint8_t *mask,
    EigerFailure *failure)
{
    EigerChunk chunk;
    if (!readEigerChunk(file, frame, &chunk, failure)) {
	return false;
    }
    return decodeEigerChunkPart(&chunk, 0, 1, counts, mask,
	    eigerPixelMaskReasons(file), failure);
}
