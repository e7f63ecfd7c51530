#include <tmstack/run/read_params.hpp>

#include <tmstack/numeric/places.hpp>
#include <tmstack/paramfile/param_file.hpp>
#include <tmstack/system/input_file.hpp>

namespace tmstack {
namespace {

class FileSource final : public ByteSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    return file_.Read(buffer, capacity, READ_PARAMETER_FILE_PLACE);
  }

 private:
  InputFile& file_;
};

}  // namespace

void ReadStackParams(const char* path, StackParams& params, ParamFileNotes& notes) {
  InputFile file;
  file.Open(path, OPEN_PARAMETER_FILE_PLACE);
  FileSource source(file);
  ParseStackParams(source, params, notes);
}

void ReadStackParams(StackParams& params, ParamFileNotes& notes) {
  ReadStackParams(PARAMETER_FILE_NAME, params, notes);
}

}  // namespace tmstack
