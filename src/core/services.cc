/*
 * Keeps one process-wide Services behind a mutex and implements the two recording helpers for the
 * CLI and tests. HeadlessServices and ScriptedAnswers each guard their queue and records with
 * their own mutex, so a test can push answers on one thread while the code under test asks on
 * another. Queued answers are used first in, first out.
 */
#include "core/services.h"

#include <utility>

namespace qvod {
namespace {

std::mutex g_services_mutex;
std::shared_ptr<Services> g_services;

}  // namespace

void SetServices(std::shared_ptr<Services> services) {
  std::lock_guard lock(g_services_mutex);
  g_services = std::move(services);
}

std::shared_ptr<Services> GetServices() {
  std::lock_guard lock(g_services_mutex);
  // The default is created on first use and then stays installed, so later calls return the same
  // object. After SetServices(nullptr), the next call installs a fresh headless one.
  if (!g_services) {
    g_services = std::make_shared<HeadlessServices>();
  }
  return g_services;
}

void ScriptedAnswers::Push(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

bool ScriptedAnswers::Take(std::string_view gbk_text, std::string_view gbk_caption,
                           MessageStyle style, MessageAnswer& answer) {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) {
    return false;
  }
  answer = answers_.front();
  answers_.pop_front();
  // The message is recorded only after an answer was taken, so Answered() pairs one to one with
  // the answers consumed.
  answered_.push_back({std::string(gbk_text), std::string(gbk_caption), style});
  return true;
}

std::vector<ShownMessage> ScriptedAnswers::Answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

HeadlessServices::HeadlessServices(std::string desktop_directory)
    : desktop_(std::move(desktop_directory)) {}

std::string HeadlessServices::DesktopDirectory() {
  std::lock_guard lock(mutex_);
  return desktop_;
}

MessageAnswer HeadlessServices::ShowMessage(std::string_view gbk_text, std::string_view gbk_caption,
                                            MessageStyle style) {
  std::lock_guard lock(mutex_);
  // Every message is recorded before it is answered, including those asked after the scripted
  // answers ran out.
  messages_.push_back({std::string(gbk_text), std::string(gbk_caption), style});
  if (!answers_.empty()) {
    const MessageAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // With the queue empty, kYesNo gets kYes, and kOk or kInformationOk gets kOk.
  return style == MessageStyle::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
}

bool HeadlessServices::OpenFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(path);
  // Nothing is opened; the path is only recorded, and the call always reports it as handed over.
  return true;
}

bool HeadlessServices::OpenUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
  return true;
}

void HeadlessServices::SetDesktopDirectory(std::string path) {
  std::lock_guard lock(mutex_);
  desktop_ = std::move(path);
}

void HeadlessServices::PushAnswer(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<HeadlessServices::Message> HeadlessServices::Messages() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller reads the records without holding the lock.
  return messages_;
}

std::vector<std::string> HeadlessServices::OpenedFolders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

std::vector<std::string> HeadlessServices::OpenedUrls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

}  // namespace qvod
