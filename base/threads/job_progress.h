#pragma once
// What the pool asks of the host that runs a job. The host passes its own
// implementation (or null) to runJob; the pool only calls the operations below.

class JobProgress {
 public:
  virtual ~JobProgress() = default;

  // Total of finished items of the running job.
  virtual void setProgress(int finishedItems) = 0;
  // Non-zero asks the running job to stop; the value becomes the job's result.
  virtual int getAbort() = 0;
  // Non-zero when the calling thread owns windows whose messages must be
  // dispatched while it waits.
  virtual int wantsMessagePump() = 0;
  virtual void pumpMessages() = 0;
  // A message for the host's log; the pool passes level 0 and 30000.
  virtual void print(int level, int displayTime, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
  virtual void jobStarting() = 0;
  virtual void jobFinished() = 0;
};
